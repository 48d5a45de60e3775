# The service the program talks to unless MORVA_URL names another: an https
# origin without a trailing slash.
set(MORVA_SERVICE_URL "https://morva.example" CACHE STRING "The built-in service base URL (an https origin)")
target_compile_definitions(morva_core PUBLIC MORVA_SERVICE_URL="${MORVA_SERVICE_URL}")

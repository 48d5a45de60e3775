# SHA-256 and the secure random generator of the sign-in come from OpenSSL.
find_package(OpenSSL REQUIRED)
target_link_libraries(morva_core PUBLIC OpenSSL::Crypto)

# The command lists, compiled in; the access-control grants follow them.
morva_embed(morva_core commands_json ${CMAKE_SOURCE_DIR}/config/commands.json)

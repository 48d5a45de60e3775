# The command lists, compiled in; the access-control grants follow them.
morva_embed(morva_core commands_json ${CMAKE_SOURCE_DIR}/config/commands.json)
# The default window icon: the app mark at 32 × 32, decoded at start.
morva_embed(morva_core app_icon_32 ${CMAKE_SOURCE_DIR}/config/icons/32x32.png)
# The outside origins whose pages the service's windows load in place.
morva_embed(morva_core frame_origins_json ${CMAKE_SOURCE_DIR}/config/frame-origins.json)

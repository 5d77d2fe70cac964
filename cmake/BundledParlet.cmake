# The chat client archive shipped with the tool: copied beside the executables as
# "Parlet-Setup.tar.gz", where the tool takes it when no resource server is configured.
# The source is one file and the target that builds it; both may be pointed at another
# build of the chat client.
set(VANTREL_BUNDLED_PARLET_ARCHIVE "${CMAKE_BINARY_DIR}/world/installers/wss/ds/Parlet-Setup.tar.gz"
    CACHE FILEPATH "The chat client archive bundled with the tool")
set(VANTREL_BUNDLED_PARLET_TARGET "world_installers"
    CACHE STRING "The target that builds VANTREL_BUNDLED_PARLET_ARCHIVE (empty: a file as it is)")

set(VANTREL_BUNDLED_PARLET_COPY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Parlet-Setup.tar.gz)
add_custom_command(
  OUTPUT ${VANTREL_BUNDLED_PARLET_COPY}
  COMMAND ${CMAKE_COMMAND} -E copy ${VANTREL_BUNDLED_PARLET_ARCHIVE} ${VANTREL_BUNDLED_PARLET_COPY}
  DEPENDS ${VANTREL_BUNDLED_PARLET_ARCHIVE}
  VERBATIM)
add_custom_target(bundled_parlet ALL DEPENDS ${VANTREL_BUNDLED_PARLET_COPY})
if(VANTREL_BUNDLED_PARLET_TARGET AND TARGET ${VANTREL_BUNDLED_PARLET_TARGET})
  add_dependencies(bundled_parlet ${VANTREL_BUNDLED_PARLET_TARGET})
endif()

# The chat client archive shipped with the tool: copied beside the executables as
# "Parlet-Setup.tar.gz", where the tool takes it when no resource server is configured.
# The source is one file and the target that builds it; both may be pointed at another
# build of the chat client.
# By default the Parlet of this build; without the window's toolkit, the test world's.
# The Windows build ships the chat client's own installer instead (packaging/windows).
if(WIN32)
  return()
endif()
if(TARGET parlet_setup)
  set(default_archive "${CMAKE_BINARY_DIR}/parlet/Parlet-Setup.tar.gz")
  set(default_target parlet_setup)
else()
  set(default_archive "${CMAKE_BINARY_DIR}/world/installers/wss/ds/Parlet-Setup.tar.gz")
  set(default_target world_installers)
endif()
set(VANTREL_BUNDLED_PARLET_ARCHIVE "${default_archive}"
    CACHE FILEPATH "The chat client archive bundled with the tool")
set(VANTREL_BUNDLED_PARLET_TARGET "${default_target}"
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

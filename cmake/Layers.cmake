# One static library per layer of src/. A layer's headers are reachable only through
# its own include root, build/layers/<layer>, which holds a single link named after the
# layer; a target sees a layer's headers only when it links that layer. An include of a
# layer above therefore fails to compile ("no such file").
#
# vantrel_layer(NAME SOURCES src... [DEPENDS layer...] [LIBS lib...] [PRIVATE_LIBS lib...])
#   builds vantrel_NAME from the sources of src/NAME, linking the named layers publicly.
function(vantrel_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPENDS;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(vantrel_${name} STATIC ${L_SOURCES})
  vantrel_expose_layer(vantrel_${name} ${name} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(dependency ${L_DEPENDS})
    target_link_libraries(vantrel_${name} PUBLIC vantrel_${dependency})
  endforeach()
  target_link_libraries(vantrel_${name} PUBLIC ${L_LIBS} PRIVATE ${L_PRIVATE_LIBS})
endfunction()

# vantrel_expose_layer(TARGET NAME FOLDER): makes FOLDER includable as "NAME/..." for
# TARGET and everything that links it.
function(vantrel_expose_layer target name folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# vantrel_embed_file(TARGET VAR FILE): compiles FILE into TARGET as
# `extern const std::string_view VAR;` declared in generated/resources/VAR.h.
function(vantrel_embed_file target var file)
  set(out_dir ${CMAKE_BINARY_DIR}/generated/resources)
  set(header ${out_dir}/${var}.h)
  set(source ${out_dir}/${var}.cpp)
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -DVAR=${var} -DIN=${file} -DHEADER=${header} -DSOURCE=${source}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    VERBATIM)
  # The generating rule belongs to a target of the calling directory, so FILE may be
  # embedded from any module's CMakeLists.txt.
  add_library(vantrel_resource_${var} OBJECT ${source})
  target_include_directories(vantrel_resource_${var} PRIVATE ${CMAKE_BINARY_DIR}/generated)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:vantrel_resource_${var}>)
endfunction()

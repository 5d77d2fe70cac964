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
  target_sources(${target} PRIVATE ${source})
endfunction()

# Windows: Qt's DLLs and plugins a program needs beside it to start, copied from the
# cross-built Qt into the build's bin folder without debug sections. Qt's DLLs import no
# compiler runtime DLL (x86_64-w64-mingw32-objdump -p: no libstdc++-6, libgcc_s_seh-1 or
# libwinpthread-1) and the programs are linked statically, so none is shipped.
#
# vantrel_qt_runtime(TARGET FILE...): FILE is relative to Qt's prefix (bin/Qt6Core.dll,
# plugins/platforms/qwindows.dll); each file is copied once however many programs need it.
function(vantrel_qt_runtime target)
  get_filename_component(qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
  foreach(file ${ARGN})
    if(NOT EXISTS ${qt_prefix}/${file})
      message(FATAL_ERROR "${qt_prefix}/${file} is missing: rebuild Qt with scripts/windows/build-deps --with-qt")
    endif()
    string(MAKE_C_IDENTIFIER "qt_runtime_${file}" copy_target)
    if(NOT TARGET ${copy_target})
      string(REGEX REPLACE "^(bin|plugins)/" "" copy ${file})
      set(copy ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${copy})
      get_filename_component(copy_dir ${copy} DIRECTORY)
      add_custom_command(OUTPUT ${copy}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${copy_dir}
        COMMAND ${CMAKE_STRIP} --strip-debug -o ${copy} ${qt_prefix}/${file}
        DEPENDS ${qt_prefix}/${file} VERBATIM)
      add_custom_target(${copy_target} DEPENDS ${copy})
    endif()
    add_dependencies(${target} ${copy_target})
  endforeach()
endfunction()

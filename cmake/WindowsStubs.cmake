# The Windows stubs for autopack, built from the native tree: each is the
# autounpack program of a mingw-w64 build of this source tree, made as an
# external project and installed beside autopack under the name autopack
# looks for (autounpack-win32.exe, autounpack-win64.exe).
option(QV_WINDOWS_STUBS "Also build the Windows stubs with mingw-w64 and install them" OFF)
if(QV_WINDOWS_STUBS AND NOT WIN32)
  include(ExternalProject)
  foreach(stub win32 win64)
    if(stub STREQUAL win32)
      set(toolchain ${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw32.cmake)
    else()
      set(toolchain ${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw64.cmake)
    endif()
    set(dir ${CMAKE_BINARY_DIR}/stub-${stub})
    ExternalProject_Add(stub-${stub}
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${dir}
      CMAKE_GENERATOR Ninja
      CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF
      BUILD_COMMAND ${CMAKE_COMMAND} --build ${dir} --target autounpack hello-setup
      BUILD_ALWAYS ON
      INSTALL_COMMAND "")
    install(PROGRAMS ${dir}/extractor/autounpack.exe DESTINATION ${CMAKE_INSTALL_BINDIR}
            RENAME autounpack-${stub}.exe)
  endforeach()
endif()

# libbzip2 for the bzip2 block decoder.
#   native: Debian's libbz2.
#   win32:  built here from Debian's bzip2 source package (the upstream
#           tarball it carries), fetched with `apt-get source` into the build
#           tree unless QV_BZIP2_SOURCE_DIR names an unpacked copy. Needs a
#           deb-src entry (scripts/bootstrap adds one).
#   A program with the property QV_FULLY_STATIC (the Linux self-extractor)
#   takes Debian's static libbz2.a instead.
if(NOT WIN32)
  find_package(BZip2 REQUIRED)
  find_library(QV_BZIP2_ARCHIVE NAMES libbz2.a)
  add_library(qv_bzip2 INTERFACE)
  target_link_libraries(qv_bzip2 INTERFACE
    $<IF:$<BOOL:$<TARGET_PROPERTY:QV_FULLY_STATIC>>,${QV_BZIP2_ARCHIVE},BZip2::BZip2>)
  return()
endif()

set(QV_BZIP2_SOURCE_DIR "" CACHE PATH "Unpacked bzip2 source tree (empty: fetch Debian's source package)")
set(_bz_src "${QV_BZIP2_SOURCE_DIR}")
if(NOT _bz_src)
  set(_bz_dl "${CMAKE_BINARY_DIR}/_deps/bzip2")
  file(GLOB _bz_found LIST_DIRECTORIES true "${_bz_dl}/bzip2-*")
  if(NOT _bz_found)
    file(MAKE_DIRECTORY "${_bz_dl}")
    message(STATUS "Fetching Debian's bzip2 source package into ${_bz_dl}")
    execute_process(COMMAND apt-get source --download-only bzip2
                    WORKING_DIRECTORY "${_bz_dl}" RESULT_VARIABLE _bz_rc OUTPUT_QUIET ERROR_QUIET)
    file(GLOB _bz_tarball "${_bz_dl}/bzip2_*.orig.tar.*")
    if(NOT _bz_rc EQUAL 0 OR NOT _bz_tarball)
      message(FATAL_ERROR "apt-get source bzip2 failed; run scripts/bootstrap (it adds deb-src) "
                          "or set QV_BZIP2_SOURCE_DIR")
    endif()
    file(ARCHIVE_EXTRACT INPUT "${_bz_tarball}" DESTINATION "${_bz_dl}")
    file(GLOB _bz_found LIST_DIRECTORIES true "${_bz_dl}/bzip2-*")
  endif()
  list(GET _bz_found 0 _bz_src)
endif()
if(NOT EXISTS "${_bz_src}/bzlib.c")
  message(FATAL_ERROR "no bzip2 sources in ${_bz_src}")
endif()

add_library(qv_bzip2 STATIC
  ${_bz_src}/blocksort.c ${_bz_src}/huffman.c ${_bz_src}/crctable.c
  ${_bz_src}/randtable.c ${_bz_src}/compress.c ${_bz_src}/decompress.c
  ${_bz_src}/bzlib.c)
target_include_directories(qv_bzip2 SYSTEM PUBLIC ${_bz_src})
# Without BZ_EXPORT, bzlib.h on Windows declares the API as pointers to be
# loaded from a DLL; this is a static library linked directly.
target_compile_definitions(qv_bzip2 PUBLIC BZ_EXPORT)
# Third-party code: its own warnings are not ours to fix.
target_compile_options(qv_bzip2 PRIVATE -w)
if(WIN32)
  # Without unwind tables, the linker can drop the compressor, which only
  # the decoder's users never reach (see lib/CMakeLists.txt).
  target_compile_options(qv_bzip2 PRIVATE -fno-asynchronous-unwind-tables)
endif()

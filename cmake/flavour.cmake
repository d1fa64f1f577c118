# Settings shared by both flavours: warnings, sanitizers, ccache.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

if(WIN32)
  set(QV_FLAVOUR win32)
  # The programs run on Windows 7 and later (0x0601), so the headers offer
  # nothing newer; 8-bit and wide calls are chosen explicitly by the code,
  # so no UNICODE macro.
  add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)
  # Each function in its own section, so that a program links only what it
  # reaches (the self-extractor's stub stays small). Not each object: the
  # PE linker script gathers only ".bss" itself into the zero-filled
  # section, so zero-initialised tables in sections of their own would be
  # stored as zeros in the program file (12 KB more in the stub).
  add_compile_options(-ffunction-sections)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # 32-bit Windows keeps the stack aligned to 4 bytes only: threads it
    # starts, window and dialog procedures it calls may begin with any such
    # stack. GCC assumes 16, and SSE code (AES-NI, the SHA extensions)
    # spilling to the stack then faults. A function that needs more aligns
    # its own frame.
    add_compile_options(-mincoming-stack-boundary=2)
  endif()
else()
  set(QV_FLAVOUR native)
endif()

# The warnings the code meets (the no-op virtual operations keep the names
# of the parameters they ignore); the presets the tests build with make them
# errors. Third-party code built here (libbzip2, GoogleTest) is compiled
# with -w.
option(QV_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wshadow -Wno-unused-parameter)
if(QV_WERROR)
  add_compile_options(-Werror)
endif()

if(QV_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
endif()

if(QV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

option(QV_TSAN "Build with ThreadSanitizer (native; for the connector's and the extractor's threads)" OFF)
if(QV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

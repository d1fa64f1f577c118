# Test programs of the Windows builds run under Wine with a private prefix
# in the build tree, no debug chatter and no prompts for the Mono and Gecko
# add-ons. QV_WINE_LOADER names the loader for the target's word size.
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
        WINEDLLOVERRIDES=mscoree,mshtml= ${QV_WINE_LOADER})

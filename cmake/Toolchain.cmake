# Compiler settings shared by every target of the project.

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# Everything ends up inside plug-in modules: keep JUCE and our own symbols private to each bundle.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

find_program(KIVO_CCACHE ccache)
if(KIVO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${KIVO_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${KIVO_CCACHE}")
endif()

set(KIVO_OPTIMISE -O2)
set(KIVO_SANITIZE "" CACHE STRING "Build with a sanitizer: address, thread, or fuzz (libFuzzer with address and undefined-behaviour checks; clang only) (empty: none)")
if(KIVO_SANITIZE STREQUAL "address")
    # JUCE itself (kivo_juce) is compiled exactly as in the plain build, so that a compiler cache
    # shares its objects between the two; the project's own code is checked.
    set(kivo_not_juce "$<NOT:$<STREQUAL:$<TARGET_PROPERTY:NAME>,kivo_juce>>")
    add_compile_options("$<${kivo_not_juce}:-fsanitize=address>" "$<${kivo_not_juce}:-fno-omit-frame-pointer>")
    add_link_options(-fsanitize=address)
elseif(KIVO_SANITIZE STREQUAL "fuzz")
    # The fuzz targets (fuzz/): everything, JUCE's readers included, carries the fuzzer's coverage
    # counters and the address and undefined-behaviour checks; any report ends the run. A left shift of
    # a negative number is not reported: C++20 defines it as the two's-complement result the compilers
    # already give, and JUCE's sample converters do it on every negative sample. -O1 compiles fastest
    # of the levels the sanitizers handle well.
    set(kivo_fuzz_checks -fsanitize=address,undefined -fno-sanitize=shift-base -fno-sanitize-recover=all
        "-fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/ignorelist.txt")
    add_compile_options(${kivo_fuzz_checks} -fsanitize=fuzzer-no-link -fno-omit-frame-pointer -gline-tables-only)
    add_link_options(${kivo_fuzz_checks})
    set(KIVO_OPTIMISE -O1)
elseif(KIVO_SANITIZE STREQUAL "thread")
    # Everything is instrumented (synchronisation inside JUCE must be seen), at -O1, which the thread
    # sanitizer handles well and which compiles the framework about a third faster.
    add_compile_options(-fsanitize=thread)
    add_link_options(-fsanitize=thread)
    set(KIVO_OPTIMISE -O1)
endif()

# The signal path must give the same numbers whatever the compiler decides: no fast-math and no
# fused multiply-adds.
add_library(kivo_flags INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(kivo_flags INTERFACE
        -ffp-contract=off -fno-fast-math
        $<$<CONFIG:Release>:${KIVO_OPTIMISE}>
        $<$<CONFIG:RelWithDebInfo>:${KIVO_OPTIMISE}>)
elseif(MSVC)
    target_compile_options(kivo_flags INTERFACE /fp:precise)
endif()

add_library(kivo_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(kivo_warnings INTERFACE -Wall -Wextra -Wshadow -Wno-unused-parameter)
endif()


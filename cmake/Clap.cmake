# CLAP: the wrapper that turns a JUCE plug-in into a CLAP module comes from a clap-juce-extensions
# tree (github.com/free-audio/clap-juce-extensions, commit 51a93593, MIT, with the CLAP SDK 1.2.7 and
# clap-helpers in its clap-libs/). It is not part of the project: KIVO_CLAP_DIR names it, and without
# it the CLAP modules, the CLAP host and its tests are not built. Nothing is written into that tree.

set(KIVO_CLAP_DIR "" CACHE PATH "A clap-juce-extensions tree: builds the CLAP modules when given")
set(KIVO_CLAP FALSE)
if(KIVO_CLAP_DIR)
    if(NOT EXISTS "${KIVO_CLAP_DIR}/cmake/ClapTargetHelpers.cmake")
        message(FATAL_ERROR "KIVO_CLAP_DIR (${KIVO_CLAP_DIR}) is not a clap-juce-extensions tree")
    endif()
    set(CLAP_JUCE_EXTENSIONS_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
    add_subdirectory("${KIVO_CLAP_DIR}" "${CMAKE_BINARY_DIR}/clap-juce-extensions" EXCLUDE_FROM_ALL)
    set(KIVO_CLAP TRUE)
    # The processors' CLAP side (plugin/clap): note events, the format's name, preset discovery and
    # loading.
    add_library(kivo_clap_support STATIC "${PROJECT_SOURCE_DIR}/plugin/clap/ClapNoteEvents.cpp"
                                         "${PROJECT_SOURCE_DIR}/plugin/clap/ClapPresetDiscovery.cpp")
    target_include_directories(kivo_clap_support PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(kivo_clap_support PUBLIC kivo_juce kivo_presets clap_juce_extensions PRIVATE kivo_flags kivo_warnings)
    message(STATUS "CLAP: building the CLAP modules with ${KIVO_CLAP_DIR}")
else()
    message(STATUS "CLAP: not built (set KIVO_CLAP_DIR to a clap-juce-extensions tree, "
                   "github.com/free-audio/clap-juce-extensions at 51a93593, to build them)")
endif()

# kivo_add_clap(target DELIVERABLE n CLAP_ID id FEATURES ...): the CLAP module of a deliverable,
# <target>_CLAP, written to <target>_artefacts/<config>/CLAP/<product>.clap, with its preset-discovery
# factory (plugin/clap/ClapEntry.cpp).
function(kivo_add_clap target)
    if(NOT KIVO_CLAP)
        return()
    endif()
    cmake_parse_arguments(ARG "" "DELIVERABLE;CLAP_ID" "FEATURES" ${ARGN})
    clap_juce_extensions_plugin(TARGET ${target}
        CLAP_ID "${ARG_CLAP_ID}"
        CLAP_FEATURES ${ARG_FEATURES}
        CLAP_MANUAL_URL "${KIVO_COMPANY_WEBSITE}"
        CLAP_SUPPORT_URL "${KIVO_COMPANY_WEBSITE}"
        # Choices and switches are given to hosts in their own steps (0..N-1, 0..1); continuous
        # controls keep the 0..1 form, whose curve (frequencies, times) their lanes then follow.
        CLAP_USE_JUCE_PARAMETER_RANGES DISCRETE
        # Parameter changes apply from the block they arrive in, as under the other formats; notes
        # keep their sample positions.
        CLAP_PROCESS_EVENTS_RESOLUTION_SAMPLES 0
        CLAP_CHECKING_LEVEL Maximal
        # The module's preset-discovery factory, which hosts ask for beside the plug-in factory.
        CLAP_SUPPORTS_CUSTOM_FACTORY 1)
    target_link_libraries(${target} PRIVATE kivo_clap_support)
    target_sources(${target}_CLAP PRIVATE "${PROJECT_SOURCE_DIR}/plugin/clap/ClapEntry.cpp")
    target_compile_definitions(${target}_CLAP PRIVATE KIVO_DELIVERABLE=${ARG_DELIVERABLE})
    target_link_libraries(${target}_CLAP PRIVATE kivo_clap_support kivo_flags)
    set_property(GLOBAL APPEND PROPERTY KIVO_CLAP_PLUGINS ${target})
endfunction()

# kivo_add_plugin: one deliverable, built with the formats of this platform from an engine library.

include("${PROJECT_SOURCE_DIR}/plugin/lv2/Lv2Metadata.cmake")

set(KIVO_COMPANY_NAME "Halvane")
set(KIVO_COMPANY_WEBSITE "https://halvane.example" CACHE STRING "The maker's web site (plug-in metadata)")
set(KIVO_COMPANY_EMAIL "support@halvane.example" CACHE STRING "The maker's contact address (plug-in metadata)")
set(KIVO_LV2_URI_BASE "${KIVO_COMPANY_WEBSITE}/plugins" CACHE STRING "Prefix of the LV2 plug-in URIs")

if(APPLE)
    set(KIVO_FORMATS AU VST3 Standalone)
else()
    set(KIVO_FORMATS VST3 LV2 Standalone)
endif()

# COMMAND, GENERIC_NAME, SUMMARY, DESKTOP_CATEGORIES and KEYWORDS describe the standalone
# application to the desktop and in its manual page (packaging/CMakeLists.txt installs them).
function(kivo_add_plugin target)
    set(one_value PRODUCT_NAME PLUGIN_CODE AU_MAIN_TYPE AU_EXPORT_PREFIX IS_SYNTH NEEDS_MIDI_INPUT
                  ENGINE DELIVERABLE LV2_NAME CLAP_ID COMMAND GENERIC_NAME SUMMARY)
    cmake_parse_arguments(ARG "" "${one_value}" "VST3_CATEGORIES;CLAP_FEATURES;DESKTOP_CATEGORIES;KEYWORDS" ${ARGN})

    juce_add_plugin(${target}
        COMPANY_NAME "${KIVO_COMPANY_NAME}"
        COMPANY_WEBSITE "${KIVO_COMPANY_WEBSITE}"
        COMPANY_EMAIL "${KIVO_COMPANY_EMAIL}"
        BUNDLE_ID "com.halvane.${target}"
        PLUGIN_MANUFACTURER_CODE Hlvn
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        PRODUCT_NAME "${target}"
        PLUGIN_NAME "${ARG_PRODUCT_NAME}"
        DESCRIPTION "${ARG_PRODUCT_NAME}"
        VERSION ${PROJECT_VERSION}
        FORMATS ${KIVO_FORMATS}
        IS_SYNTH ${ARG_IS_SYNTH}
        NEEDS_MIDI_INPUT ${ARG_NEEDS_MIDI_INPUT}
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        AU_MAIN_TYPE ${ARG_AU_MAIN_TYPE}
        AU_EXPORT_PREFIX ${ARG_AU_EXPORT_PREFIX}
        VST3_CATEGORIES ${ARG_VST3_CATEGORIES}
        LV2URI "${KIVO_LV2_URI_BASE}/${ARG_LV2_NAME}"
        NEEDS_WEB_BROWSER FALSE
        NEEDS_CURL FALSE
        COPY_PLUGIN_AFTER_BUILD FALSE)

    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/plugin/PluginEntry.cpp")
    # The standalone application is the project's own (plugin/standalone), around the framework's
    # standalone window and player.
    if(TARGET ${target}_Standalone)
        target_compile_definitions(${target}_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
        target_sources(${target}_Standalone PRIVATE "${PROJECT_SOURCE_DIR}/plugin/standalone/StandaloneApp.cpp")
        if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
            target_sources(${target}_Standalone PRIVATE "${PROJECT_SOURCE_DIR}/plugin/standalone/JackMidiInput.cpp")
            target_include_directories(${target}_Standalone PRIVATE ${KIVO_JACK_INCLUDE_DIRS})
        endif()
        target_link_libraries(${target}_Standalone PRIVATE kivo_flags)
    endif()
    # The packaged JUCE does not pass LV2URI through to the wrapper, so the URI is defined here.
    target_compile_definitions(${target}
        PUBLIC JucePlugin_LV2URI="${KIVO_LV2_URI_BASE}/${ARG_LV2_NAME}"
        PRIVATE KIVO_DELIVERABLE=${ARG_DELIVERABLE})
    target_link_libraries(${target} PUBLIC ${ARG_ENGINE} PRIVATE kivo_flags)
    kivo_fix_lv2_metadata(${target})
    kivo_add_clap(${target} DELIVERABLE ${ARG_DELIVERABLE} CLAP_ID "${ARG_CLAP_ID}" FEATURES ${ARG_CLAP_FEATURES})
    kivo_add_presets(${target} "${KIVO_LV2_URI_BASE}/${ARG_LV2_NAME}")
    set_target_properties(${target} PROPERTIES
        KIVO_PRODUCT_NAME "${ARG_PRODUCT_NAME}"
        KIVO_COMMAND "${ARG_COMMAND}"
        KIVO_GENERIC_NAME "${ARG_GENERIC_NAME}"
        KIVO_SUMMARY "${ARG_SUMMARY}"
        KIVO_DESKTOP_CATEGORIES "${ARG_DESKTOP_CATEGORIES}"
        KIVO_KEYWORDS "${ARG_KEYWORDS}")
    set_property(GLOBAL APPEND PROPERTY KIVO_PLUGINS ${target})
endfunction()

# kivo_add_presets(target lv2-uri): the plug-in's preset library, generated from its preset table into
#   presets/vst3/<company>/<plug-in name>/<Preset>.vstpreset (through the built VST3 bundle) and
#   presets/lv2/<target>-presets.lv2/
# of the build tree. The kivo-presets target (part of `all`) makes every plug-in's library.
function(kivo_add_presets target lv2_uri)
    if(NOT TARGET kivo-make-presets)
        return()
    endif()
    string(TOLOWER "${target}" name)
    set(root "${PROJECT_BINARY_DIR}/presets")
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_presets.stamp")
    set(arguments "")
    set(depends kivo-make-presets)
    if(TARGET ${target}_LV2)
        list(APPEND arguments --lv2 "${lv2_uri}" "${root}/lv2/${target}-presets.lv2")
    endif()
    if(TARGET ${target}_VST3)
        # The module sits in <bundle>.vst3/Contents/<architecture>/.
        list(APPEND arguments --vst3 "$<TARGET_FILE_DIR:${target}_VST3>/../.." "${root}/vst3")
        list(APPEND depends ${target}_VST3 "$<TARGET_FILE:${target}_VST3>")
    endif()
    add_custom_command(OUTPUT "${stamp}"
        COMMAND kivo-make-presets ${name} ${arguments}
        COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
        DEPENDS ${depends}
        COMMENT "Writing the preset library of ${target}"
        VERBATIM)
    add_custom_target(${target}_Presets DEPENDS "${stamp}")
    if(NOT TARGET kivo-presets)
        add_custom_target(kivo-presets ALL)
    endif()
    add_dependencies(kivo-presets ${target}_Presets)
endfunction()

# Finds JUCE and compiles its modules once, into the static library kivo_juce, which the plug-ins,
# the tools and the tests all link. Another JUCE: JUCE_DIR names an installed JUCE's CMake package
# folder (the usual find_package override), JUCE_SOURCE_DIR a JUCE source tree (e.g. JUCE 8).

set(JUCE_SOURCE_DIR "" CACHE PATH "A JUCE source tree to use instead of the installed JUCE package")
if(JUCE_SOURCE_DIR)
    add_subdirectory("${JUCE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
else()
    find_package(JUCE CONFIG REQUIRED)
endif()

set(KIVO_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils)

# JUCE's VST3 and LV2 hosts serve kivo-validate, the preset writer and the host-level tests; a build
# that needs none of them (the fuzz targets) leaves them out, which saves much of JUCE's compile time.
option(KIVO_PLUGIN_HOSTS "Compile JUCE's VST3 and LV2 plug-in hosts" ON)

add_library(kivo_juce STATIC)

# Take each module's sources into kivo_juce and strip them from the module's interface, so that
# linking a module (directly or through the plug-in helpers) brings its headers and settings only.
foreach(module IN LISTS KIVO_JUCE_MODULES)
    get_target_property(module_sources ${module} INTERFACE_SOURCES)
    if(module_sources)
        target_sources(kivo_juce PRIVATE ${module_sources})
        list(APPEND KIVO_JUCE_SOURCES ${module_sources})
        set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "")
    endif()
    target_link_libraries(kivo_juce PUBLIC juce::${module})
endforeach()

target_compile_definitions(kivo_juce PUBLIC
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_DARK_SPLASH_SCREEN=1
    JUCE_REPORT_APP_USAGE=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_PLUGINHOST_VST3=$<BOOL:${KIVO_PLUGIN_HOSTS}>
    JUCE_PLUGINHOST_LV2=$<BOOL:${KIVO_PLUGIN_HOSTS}>
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # zlib, PNG, JPEG, FLAC and Ogg Vorbis come from the system's libraries, as a distribution wants
    # them: the packaged JUCE is built that way, and a JUCE source tree is told not to compile its own
    # copies.
    find_package(PkgConfig REQUIRED)
    if(JUCE_SOURCE_DIR)
        pkg_check_modules(KIVO_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
        target_compile_definitions(kivo_juce PUBLIC
            JUCE_INCLUDE_PNGLIB_CODE=0 JUCE_INCLUDE_JPEGLIB_CODE=0 JUCE_INCLUDE_ZLIB_CODE=0)
        target_link_libraries(kivo_juce PUBLIC PkgConfig::KIVO_IMAGE_LIBS)
    else()
        target_link_libraries(kivo_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()
    # The standalone applications offer JACK beside ALSA. The framework loads libjack when the JACK
    # device type is first scanned, so only its headers are needed here and nothing links against it.
    # Its JACK client takes the application's name (KIVOPHON, KivophonFX, Kivohall) rather than one
    # fixed name for all three. Only the device module's one source sees these settings.
    pkg_check_modules(KIVO_JACK REQUIRED jack)
    target_sources(kivo_juce PRIVATE "${PROJECT_SOURCE_DIR}/cmake/JackClientName.cpp")
    foreach(source IN LISTS KIVO_JUCE_SOURCES)
        if(source MATCHES "juce_audio_devices/juce_audio_devices\\.cpp$")
            set_property(SOURCE "${source}" APPEND PROPERTY COMPILE_DEFINITIONS
                JUCE_JACK=1
                "JUCE_JACK_CLIENT_NAME=juce::kivoJackClientName()")
            set_property(SOURCE "${source}" APPEND PROPERTY INCLUDE_DIRECTORIES ${KIVO_JACK_INCLUDE_DIRS})
            set_property(SOURCE "${source}" APPEND PROPERTY COMPILE_OPTIONS
                -include "${PROJECT_SOURCE_DIR}/cmake/JackClientName.h")
        endif()
    endforeach()
    pkg_check_modules(KIVO_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
    target_compile_definitions(kivo_juce PUBLIC JUCE_INCLUDE_FLAC_CODE=0 JUCE_INCLUDE_OGGVORBIS_CODE=0)
    target_link_libraries(kivo_juce PUBLIC PkgConfig::KIVO_CODECS)
endif()

target_link_libraries(kivo_juce PRIVATE kivo_flags)

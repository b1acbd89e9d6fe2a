# kivo_fix_lv2_metadata(target): corrects the LV2 description of a plug-in target right after the
# framework has written it (see FixLv2Metadata.cpp for what is corrected and why), and adds the units
# of its parameters, which kivo-lv2-units reads from their value texts (Lv2Units.h).

function(kivo_fix_lv2_metadata target)
    if(NOT TARGET ${target}_LV2)
        return()
    endif()
    if(NOT TARGET kivo-lv2-fix-metadata)
        add_executable(kivo-lv2-fix-metadata "${PROJECT_SOURCE_DIR}/plugin/lv2/FixLv2Metadata.cpp")
        target_link_libraries(kivo-lv2-fix-metadata PRIVATE kivo_flags)
        add_executable(kivo-lv2-units "${PROJECT_SOURCE_DIR}/plugin/lv2/Lv2UnitsMain.cpp"
                                      "${PROJECT_SOURCE_DIR}/plugin/lv2/Lv2Units.cpp")
        target_link_libraries(kivo-lv2-units PRIVATE kivo_render_core kivo_flags kivo_warnings)
    endif()
    string(TOLOWER "${target}" name)
    set(units "${CMAKE_CURRENT_BINARY_DIR}/${target}_lv2_units.txt")
    add_dependencies(${target}_LV2 kivo-lv2-units kivo-lv2-fix-metadata)
    # Runs after the framework's own post-build step, which writes the bundle's Turtle files.
    add_custom_command(TARGET ${target}_LV2 POST_BUILD
        COMMAND kivo-lv2-units ${name} "${units}"
        COMMAND kivo-lv2-fix-metadata "$<TARGET_FILE_DIR:${target}_LV2>" "${units}"
        VERBATIM)
endfunction()

# Factory presets: the readable sources in resources/presets are compiled into .qmk files and
# copied into Contents/Resources/Presets of every bundle (for the Standalone, beside its executable).
file(GLOB QUILLMARK_PRESET_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/presets/*.preset)
set(QUILLMARK_PRESET_OUTPUT ${CMAKE_BINARY_DIR}/presets)

add_custom_command(
    OUTPUT ${QUILLMARK_PRESET_OUTPUT}/.stamp
    COMMAND QuillmarkPresetCompiler ${QUILLMARK_PRESET_OUTPUT} ${QUILLMARK_PRESET_SOURCES}
    COMMAND ${CMAKE_COMMAND} -E touch ${QUILLMARK_PRESET_OUTPUT}/.stamp
    DEPENDS QuillmarkPresetCompiler ${QUILLMARK_PRESET_SOURCES}
    COMMENT "Compiling factory presets"
    VERBATIM)
add_custom_target(QuillmarkPresets ALL DEPENDS ${QUILLMARK_PRESET_OUTPUT}/.stamp)

# The presets are the plug-in's programs, and JUCE's LV2 helper lists the programs into the
# bundle's manifest right after linking: so they are copied into each bundle before it links, and
# a changed preset relinks the bundles.
foreach(format IN LISTS QUILLMARK_FORMATS)
    set(wrapper Quillmark_${format})
    if(NOT TARGET ${wrapper})
        continue()
    endif()

    if(format STREQUAL "VST3" OR (APPLE AND NOT format STREQUAL "LV2"))
        # Bundles whose binary sits in Contents/<platform folder>.
        set(presets_dir "$<TARGET_FILE_DIR:${wrapper}>/../Resources/Presets")
    else()
        set(presets_dir "$<TARGET_FILE_DIR:${wrapper}>/Contents/Resources/Presets")
    endif()

    add_dependencies(${wrapper} QuillmarkPresets)
    set_property(TARGET ${wrapper} APPEND PROPERTY LINK_DEPENDS ${QUILLMARK_PRESET_OUTPUT}/.stamp)
    add_custom_command(TARGET ${wrapper} PRE_LINK
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${presets_dir}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${presets_dir}"
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${QUILLMARK_PRESET_OUTPUT} "${presets_dir}"
        COMMAND ${CMAKE_COMMAND} -E rm -f "${presets_dir}/.stamp"
        COMMENT "Copying factory presets into the ${format} bundle"
        VERBATIM)
endforeach()

# Pedal-network weights: one little-endian float32 file per model and per spectral-shaper set in
# resources/models/, embedded as the binary-data target QuillmarkWeights (namespace ModelData).
# A file of the wrong size stops the build: at configure time, and again at build time whenever a
# weight file changes (the check also makes the embedded data follow the files).
#
# Run in script mode (cmake -DWEIGHTS_DIR=<dir> -P Weights.cmake) it only performs the size check.

# Expected float counts. Models 1-3: 4H x 3 + H x 4H + H + 1 with H = 24 (signal and conditioning
# inputs); models 4-5: 4H x 5 + H x 4H + H + 1 (signal, level, onset ramp, sub-octave); shaper sets:
# 96 x 11 + 96 x 32 + 96 + 96 + 18 x 32 + 18.
set(QUILLMARK_WEIGHT_FILES model1.f32 model2.f32 model3.f32 model4.f32 model5.f32 shaperA.f32 shaperB.f32)
set(QUILLMARK_WEIGHT_FLOATS 2617 2617 2617 2809 2809 4914 4914)

function(quillmark_check_weight_sizes directory)
    foreach(name count IN ZIP_LISTS QUILLMARK_WEIGHT_FILES QUILLMARK_WEIGHT_FLOATS)
        set(path "${directory}/${name}")
        if(NOT EXISTS "${path}")
            message(FATAL_ERROR "Weight file missing: ${path}")
        endif()
        file(SIZE "${path}" bytes)
        math(EXPR expected "${count} * 4")
        if(NOT bytes EQUAL expected)
            message(FATAL_ERROR "Weight file ${path} has ${bytes} bytes, expected ${expected} (${count} floats)")
        endif()
    endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    quillmark_check_weight_sizes("${WEIGHTS_DIR}")
    if(TOUCH_FILE)
        # Makes the binary-data generator run again with the new file contents.
        file(TOUCH "${TOUCH_FILE}")
    endif()
    return()
endif()

set(QUILLMARK_WEIGHTS_DIR "${CMAKE_CURRENT_SOURCE_DIR}/resources/models")
quillmark_check_weight_sizes("${QUILLMARK_WEIGHTS_DIR}")

set(_weight_paths)
foreach(name IN LISTS QUILLMARK_WEIGHT_FILES)
    list(APPEND _weight_paths "${QUILLMARK_WEIGHTS_DIR}/${name}")
endforeach()

juce_add_binary_data(QuillmarkWeights
    HEADER_NAME ModelData.h
    NAMESPACE ModelData
    SOURCES ${_weight_paths})
set_target_properties(QuillmarkWeights PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The framework's generator only watches its list of inputs; this step re-checks the sizes whenever
# a weight file changes and touches that list so that the embedded data is regenerated.
set(_weights_stamp "${CMAKE_CURRENT_BINARY_DIR}/QuillmarkWeights.checked")
add_custom_command(OUTPUT "${_weights_stamp}"
    COMMAND ${CMAKE_COMMAND} -DWEIGHTS_DIR=${QUILLMARK_WEIGHTS_DIR}
        -DTOUCH_FILE=${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_QuillmarkWeights/JuceLibraryCode/input_file_list
        -P ${CMAKE_CURRENT_LIST_FILE}
    COMMAND ${CMAKE_COMMAND} -E touch "${_weights_stamp}"
    DEPENDS ${_weight_paths} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Checking the sizes of the network weight files"
    VERBATIM)
add_custom_target(QuillmarkWeightsCheck DEPENDS "${_weights_stamp}")
add_dependencies(QuillmarkWeights QuillmarkWeightsCheck)

target_link_libraries(Quillmark PRIVATE QuillmarkWeights)

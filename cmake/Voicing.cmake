# The drive core's voicing tables (resources/data/drive_voicing.json), which the training scripts
# read too, become the header DriveVoicing.h (namespace DriveVoicing) in the build folder. It is
# written at configure time, and CMake configures again whenever the file or its writer changes.
find_program(QUILLMARK_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QUILLMARK_PYTHON python3 REQUIRED)

set(QUILLMARK_VOICING_FILE "${CMAKE_CURRENT_SOURCE_DIR}/resources/data/drive_voicing.json")
set(_voicing_writer "${CMAKE_CURRENT_SOURCE_DIR}/cmake/voicing_header.py")
set(_voicing_dir "${CMAKE_CURRENT_BINARY_DIR}/generated")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUILLMARK_VOICING_FILE}" "${_voicing_writer}")
execute_process(
    COMMAND ${QUILLMARK_PYTHON} "${_voicing_writer}" "${QUILLMARK_VOICING_FILE}" "${_voicing_dir}/DriveVoicing.h"
    RESULT_VARIABLE _voicing_result)
if(NOT _voicing_result EQUAL 0)
    message(FATAL_ERROR "Could not write DriveVoicing.h from ${QUILLMARK_VOICING_FILE}")
endif()

target_include_directories(Quillmark PUBLIC "${_voicing_dir}")

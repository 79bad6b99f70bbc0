# Fails when a source includes a header from a folder on a higher level than its own.
#
#   cmake -DSOURCE_DIR=<the project's root> -P cmake/CheckLayers.cmake
#
# Every .h and .cpp under the folders of cmake/Layers.cmake is read. An include written with a
# folder ("core/session/SessionBuffer.h") is judged by its first folder; one without a folder
# names a file beside the source. An include of a folder that has no level fails as well, so
# a new folder cannot slip past the check.
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<folder> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/Layers.cmake")
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(folders)
foreach(level ${TALMOREN_LEVELS})
    foreach(folder ${TALMOREN_LEVEL_${level}})
        set(level_of_${folder} ${level})
        list(APPEND folders ${folder})
    endforeach()
endforeach()

set(file_count 0)
set(include_count 0)
set(faults)
foreach(folder ${folders})
    file(GLOB_RECURSE sources LIST_DIRECTORIES false
        "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    list(SORT sources)
    foreach(source ${sources})
        math(EXPR file_count "${file_count} + 1")
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
        file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line ${lines})
            string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
            if(NOT header MATCHES "/")
                continue()
            endif()
            math(EXPR include_count "${include_count} + 1")
            string(REGEX REPLACE "/.*$" "" target "${header}")
            if(NOT DEFINED level_of_${target})
                list(APPEND faults
                    "${name}: #include \"${header}\": folder ${target} has no level")
            elseif(level_of_${target} GREATER level_of_${folder})
                list(APPEND faults "${name}: #include \"${header}\": level ${level_of_${folder}} (${folder}) includes level ${level_of_${target}} (${target})")
            endif()
        endforeach()
    endforeach()
endforeach()

if(file_count EQUAL 0)
    message(FATAL_ERROR "No sources under ${SOURCE_DIR}: is it the project's root?")
endif()
if(faults)
    # One line each, unwrapped, so an editor or a regular expression can take them.
    foreach(fault ${faults})
        message(NOTICE "${fault}")
    endforeach()
    list(LENGTH faults fault_count)
    message(FATAL_ERROR "${fault_count} include(s) go up a level or into a folder without one")
endif()
message(STATUS "Layers: ${file_count} files, ${include_count} includes, none going up a level")

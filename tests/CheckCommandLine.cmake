# Runs PROGRAM with ARGUMENT in an empty environment (no display, no QT_QPA_PLATFORM, no
# runtime folder) and fails unless it exits with success at once, printing on standard output
# and nothing on standard error. With VERSION the text is "<program> <VERSION>" alone. With
# MANUAL_PAGE it is a help text starting "Usage: ", and every option it lists (--name) and every
# control line it lists (a word at the start of a line after "control command:", and each
# alternative after "|") must be in that manual page as well, in bold.
execute_process(COMMAND env -i ${PROGRAM} ${ARGUMENT}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 30)
get_filename_component(name ${PROGRAM} NAME)
if(NOT result STREQUAL "0")
    message(FATAL_ERROR "${name} ${ARGUMENT}: ended with ${result}\n${output}${errors}")
endif()
if(NOT errors STREQUAL "")
    message(FATAL_ERROR "${name} ${ARGUMENT}: wrote to standard error:\n${errors}")
endif()
if(DEFINED VERSION)
    if(NOT output STREQUAL "${name} ${VERSION}\n")
        message(FATAL_ERROR "${name} ${ARGUMENT}: printed \"${output}\", "
            "not \"${name} ${VERSION}\"")
    endif()
    return()
endif()
if(NOT output MATCHES "^Usage: [^\n]*${name} ")
    message(FATAL_ERROR "${name} ${ARGUMENT}: printed no usage line:\n${output}")
endif()

# The page with groff's escaped hyphens as plain ones; a name counts as listed where a bold
# macro line names it.
file(READ ${MANUAL_PAGE} page)
string(REPLACE "\\-" "-" page "${page}")

string(REGEX MATCHALL "(^|\n)  (-[^ ,], )?--[a-z-]+" options "${output}")
set(listed)
foreach(option IN LISTS options)
    string(REGEX REPLACE ".*(--[a-z-]+)$" "\\1" option "${option}")
    list(APPEND listed ${option})
endforeach()
string(FIND "${output}" "control command:" controls_at)
if(controls_at GREATER -1)
    string(SUBSTRING "${output}" ${controls_at} -1 controls)
    string(REGEX REPLACE "\nOptions:.*" "" controls "${controls}")
    string(REGEX MATCHALL "\n  [a-z][a-z-]*( [^ \n]+)*" lines "${controls}")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "^\n  ([a-z-]+)" first "${line}")
        list(APPEND listed ${CMAKE_MATCH_1})
        if(line MATCHES " [|] ([a-z-]+)$")
            list(APPEND listed ${CMAKE_MATCH_1})
        endif()
    endforeach()
endif()
if(NOT listed)
    message(FATAL_ERROR "${name} ${ARGUMENT}: found no options in\n${output}")
endif()
set(missing)
foreach(word IN LISTS listed)
    if(NOT page MATCHES "\n\\.B[IR]?( [^\n]*)? \"?${word}[ \",\n]")
        list(APPEND missing ${word})
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "${MANUAL_PAGE} leaves out what ${name} ${ARGUMENT} lists: ${missing}")
endif()
list(LENGTH listed count)
message(STATUS "${name} ${ARGUMENT}: ${count} options and control lines, all in the manual page")

# Installs the build into a fresh temporary prefix and fails unless exactly the program, its
# desktop entry and its icon are there, the entry names that program and that icon, and the
# desktop's own validator takes the entry.
#   cmake -DBUILD=<build dir> -DPREFIX=<temporary folder> -DVALIDATOR=<desktop-file-validate>
#         -P CheckInstall.cmake
foreach(v BUILD PREFIX)
    if(NOT ${v})
        message(FATAL_ERROR "${v} is not set")
    endif()
endforeach()
if(NOT VALIDATOR OR NOT EXISTS "${VALIDATOR}")
    message(FATAL_ERROR "desktop-file-validate is missing (scripts/setup installs it)")
endif()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()

set(program bin/wexlo)
set(entry share/applications/wexlo.desktop)
set(icon share/icons/hicolor/scalable/apps/wexlo.svg)
set(expected ${program} ${entry} ${icon})
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()

execute_process(COMMAND test -x "${PREFIX}/${program}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${program} is not executable")
endif()

execute_process(COMMAND "${VALIDATOR}" "${PREFIX}/${entry}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "${entry} does not validate:\n${out}${err}")
endif()

file(STRINGS "${PREFIX}/${entry}" lines)
foreach(want "Exec=wexlo %f" "Icon=wexlo" "Type=Application")
    list(FIND lines "${want}" at)
    if(at LESS 0)
        message(FATAL_ERROR "${entry} has no line \"${want}\"")
    endif()
endforeach()

file(READ "${PREFIX}/${icon}" svg)
if(NOT svg MATCHES "<svg[^>]*viewBox=\"0 0 128 128\"")
    message(FATAL_ERROR "${icon} is not the program's square SVG icon")
endif()

file(REMOVE_RECURSE "${PREFIX}")

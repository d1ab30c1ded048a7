# wexlo_build_time(<executable> DEPENDS <libraries and object files...>)
# Compiles the executable's build time into it as wexlo::ProgramBuildTimeUtc(). The time is
# taken while building, and taken again only when one of DEPENDS changed, so a build with no
# change compiles and links nothing, and the time stays the one of the program's last change.
# DEPENDS must list every library the executable is made of and its own objects (which must
# come from another target: an executable's own objects are compiled after its generated
# sources).
function(wexlo_build_time target)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_build_time.cpp)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out} -P ${PROJECT_SOURCE_DIR}/cmake/WriteBuildTime.cmake
        DEPENDS ${ARG_DEPENDS} ${PROJECT_SOURCE_DIR}/cmake/WriteBuildTime.cmake
        COMMENT "Taking the build time of ${target}"
        VERBATIM)
    set_source_files_properties(${out} PROPERTIES SKIP_AUTOGEN ON)
    target_sources(${target} PRIVATE ${out})
endfunction()

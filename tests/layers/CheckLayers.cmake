# Fails when a source includes a header of a layer above its own.
#   cmake -DROOT=<source dir> -P CheckLayers.cmake
# The layers, lowest first: platform, util, settings, engine, tailwindow, dialogs, app.
# A folder may include its own headers and those of the layers below it. The Qt Core-only
# layers (platform, util, settings and the engine) never include a gui/ folder or a widget
# header, except in their own gui/ folder, which is a library of its own; tests/ and bench/ may
# include anything; app/, the program's entry, stands above every layer and puts them together.
if(NOT ROOT)
    message(FATAL_ERROR "ROOT is not set")
endif()

set(layers platform util settings engine tailwindow dialogs app)
set(core_only platform util settings engine)

# The layer of a path relative to ROOT: the longest layer folder it starts with.
function(layer_of path out)
    set(found "")
    set(found_length 0)
    foreach(l IN LISTS layers)
        string(LENGTH "${l}/" n)
        string(SUBSTRING "${path}" 0 ${n} head)
        if(head STREQUAL "${l}/" AND n GREATER found_length)
            set(found "${l}")
            set(found_length ${n})
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(faults "")
foreach(l IN LISTS layers)
    file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${l}/*.h" "${ROOT}/${l}/*.cpp"
         "${ROOT}/${l}/*.h.in")
    foreach(src IN LISTS sources)
        layer_of("${src}" own)
        if(NOT own STREQUAL l)
            continue() # listed again under its own, deeper layer
        endif()
        list(FIND layers "${own}" own_rank)
        list(FIND core_only "${own}" core)
        if(src MATCHES "/gui/")
            set(core -1) # the small widget library beside a Core-only one
        endif()
        file(STRINGS "${ROOT}/${src}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" inc "${line}")
            layer_of("${inc}" theirs)
            if(theirs)
                list(FIND layers "${theirs}" their_rank)
                if(their_rank GREATER own_rank)
                    string(APPEND faults "  ${src}: ${inc} (${theirs} is above ${own})\n")
                endif()
            endif()
            if(core GREATER -1)
                if(inc MATCHES "(^|/)gui/" OR inc MATCHES "^(QtWidgets|QtGui)(/|$)"
                   OR inc MATCHES "^Q(Widget|Application|MainWindow|Dialog|GuiApplication)$")
                    string(APPEND faults "  ${src}: ${inc} (${own} links Qt Core only)\n")
                endif()
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "Includes that break the layers:\n${faults}")
endif()
message(STATUS "Layers: every include goes downwards")

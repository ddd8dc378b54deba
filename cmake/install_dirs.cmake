# Run by `cmake --install` before it writes anything: records in MOLVANE_RECORD every folder it
# is about to create (those of MOLVANE_DIRS under the prefix, and their parents, that do not
# exist yet; DESTDIR in front), so that uninstall.cmake removes them again once empty. Folders
# recorded by an earlier install stay recorded.
set(created "")
if(EXISTS "${MOLVANE_RECORD}")
    file(STRINGS "${MOLVANE_RECORD}" created)
endif()
foreach(dir IN LISTS MOLVANE_DIRS)
    set(dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${dir}")
    while(NOT EXISTS "${dir}")
        list(APPEND created "${dir}")
        get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES created)
string(REPLACE ";" "\n" lines "${created}")
file(WRITE "${MOLVANE_RECORD}" "${lines}\n")

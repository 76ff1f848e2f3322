# Run when installing for Windows: lays beside the installed programs the Qt plugins the window
# loads and every DLL the programs and plugins import, found by reading each file's import table
# (Debian has no windeployqt). A DLL found in none of the search folders is the system's own.
#   DEPLOY_DIR    the installed programs' folder
#   DEPLOY_SEARCH the folders that hold the libraries' DLLs (a list)
#   QT_PLUGINS    Qt's plugin folder
#   OBJDUMP       the cross toolchain's objdump
cmake_policy(VERSION 3.25)
# The window's own platform, its style, TLS through Schannel, the connection's kind (metered or
# not) where Qt has it, and the image formats icons come in.
set(plugins platforms/qwindows.dll styles/*.dll tls/*.dll networkinformation/*.dll
  imageformats/*.dll iconengines/*.dll)
foreach(pattern ${plugins})
  file(GLOB found ${QT_PLUGINS}/${pattern})
  foreach(plugin ${found})
    get_filename_component(kind ${plugin} DIRECTORY)
    get_filename_component(kind ${kind} NAME)
    file(COPY ${plugin} DESTINATION ${DEPLOY_DIR}/${kind})
  endforeach()
endforeach()

# Each DLL the search folders hold, by its name in lower case (Windows ignores case); the first
# folder that has a name wins.
foreach(dir ${DEPLOY_SEARCH})
  file(GLOB dlls LIST_DIRECTORIES false ${dir}/*.dll)
  foreach(dll ${dlls})
    get_filename_component(name ${dll} NAME)
    string(TOLOWER ${name} key)
    if(NOT DEFINED where_${key})
      set(where_${key} ${dll})
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE pending ${DEPLOY_DIR}/*.exe ${DEPLOY_DIR}/*.dll)
set(present "")
foreach(file ${pending})
  get_filename_component(name ${file} NAME)
  string(TOLOWER ${name} name)
  list(APPEND present ${name})
endforeach()
while(pending)
  list(POP_FRONT pending file)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE imports RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read the imports of ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${imports}")
  foreach(line ${names})
    string(REGEX REPLACE "DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER ${dll} key)
    if(key IN_LIST present)
      continue()
    endif()
    list(APPEND present ${key})
    if(DEFINED where_${key})
      message(STATUS "Deploying: ${where_${key}}")
      file(COPY ${where_${key}} DESTINATION ${DEPLOY_DIR})
      get_filename_component(copied ${where_${key}} NAME)
      list(APPEND pending ${DEPLOY_DIR}/${copied})
    endif()
  endforeach()
endwhile()

# Fails unless every place that states the project's version states VERSION
# (CMake's project version): the C header, the pkg-config file the build
# made (PC), the manual page, the Python module, the page's package and the
# VS Code extension's, with their lock files, and what `tinkra --version`
# and the language server say.
#   cmake -DVERSION=0.2.0 -DSOURCE=<tree> -DPC=<build>/tinkra.pc -P check_versions.cmake
set(_found)
macro(stated where value)
  if("${value}" STREQUAL "" OR "${value}" MATCHES "NOTFOUND$")
    list(APPEND _found "${where} states no version")
  elseif(NOT "${value}" STREQUAL "${VERSION}")
    list(APPEND _found "${where} says \"${value}\"")
  endif()
endmacro()

# A line's first match of `regex` (one group) in `file`.
function(match file regex out)
  file(STRINGS "${file}" _lines REGEX "${regex}" LIMIT_COUNT 1)
  string(REGEX REPLACE ".*${regex}.*" "\\1" _value "${_lines}")
  set(${out} "${_value}" PARENT_SCOPE)
endfunction()

set(header "${SOURCE}/include/tinkra.h")
match("${header}" "#define TINKRA_VERSION_STRING \"([^\"]*)\"" string)
stated("include/tinkra.h TINKRA_VERSION_STRING" "${string}")
foreach(part MAJOR MINOR PATCH)
  match("${header}" "#define TINKRA_VERSION_${part} ([0-9]+)" number_${part})
endforeach()
stated("include/tinkra.h TINKRA_VERSION_MAJOR.MINOR.PATCH"
       "${number_MAJOR}.${number_MINOR}.${number_PATCH}")
match("${PC}" "^Version: (.*)$" pc)
stated("tinkra.pc" "${pc}")
match("${SOURCE}/docs/tinkra.1" "^\\.TH [^\"]*\"[^\"]*\" \"Tinkra ([^\"]*)\"" manual)
stated("docs/tinkra.1 .TH" "${manual}")
match("${SOURCE}/python/tinkra/__init__.py" "^__version__ = \"([^\"]*)\"" python)
stated("python/tinkra/__init__.py __version__" "${python}")
match("${SOURCE}/src/cli/command_line.h" "VERSION_TEXT = \"Tinkra ([^\\\"]*)\\\\n\"" program)
stated("tinkra --version" "${program}")
match("${SOURCE}/src/lsp/server.cpp" "kServerVersion = \"([^\"]*)\"" server)
stated("the language server's serverInfo" "${server}")
foreach(package web editors/vscode)
  file(READ "${SOURCE}/${package}/package.json" json)
  string(JSON value ERROR_VARIABLE error GET "${json}" version)
  stated("${package}/package.json" "${value}")
  file(READ "${SOURCE}/${package}/package-lock.json" json)
  string(JSON value ERROR_VARIABLE error GET "${json}" version)
  stated("${package}/package-lock.json" "${value}")
  string(JSON value ERROR_VARIABLE error GET "${json}" packages "" version)
  stated("${package}/package-lock.json's own package" "${value}")
endforeach()

if(_found)
  list(JOIN _found "\n  " _text)
  message(FATAL_ERROR "the project's version is ${VERSION} (CMakeLists.txt), but\n  ${_text}")
endif()

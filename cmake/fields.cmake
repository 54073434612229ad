# demos_field(FILE KEY OUT): the first value of the field KEY ("key: value"
# lines) of a file that describes itself, an experiment's patch or a judge
# (experiments/), or empty where it has none.
function(demos_field file key out)
  file(STRINGS ${file} lines REGEX "^${key}: ")
  set(value "")
  if(lines)
    list(GET lines 0 value)
    string(REGEX REPLACE "^${key}: " "" value "${value}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

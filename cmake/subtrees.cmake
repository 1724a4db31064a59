# The agents' subtrees: one table for code, snippet and MIB modules. Read
# before the folders, so the MIB generator's folder and the install rules
# both take the agents from it.
#
# common/snmp/linux/subtrees.h: '#define QX_SUBTREE_<PROGRAM>[_<PART>] "<oid>"   // <what>'
set(QX_SUBTREES_HEADER ${CMAKE_SOURCE_DIR}/common/snmp/linux/subtrees.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QX_SUBTREES_HEADER})
file(STRINGS ${QX_SUBTREES_HEADER} qx_subtree_lines REGEX "^#define QX_SUBTREE_")
# QX_SUBTREE_PROGRAMS: every program the header names, in its order.
set(QX_SUBTREE_PROGRAMS "")
foreach(line ${qx_subtree_lines})
  if(line MATCHES "^#define QX_SUBTREE_ROOT \"([.0-9]+)\"")
    set(QX_SUBTREE_ROOT ${CMAKE_MATCH_1})
  elseif(line MATCHES "^#define QX_SUBTREE_([A-Z0-9]+)(_[A-Z0-9]+)? \"([.0-9]+)\"[ ]*(// (.*))?$")
    string(TOLOWER ${CMAKE_MATCH_1} agent)
    # QX_SUBTREES_<agent>: every subtree of the agent, in the header's
    # order; QX_SUBTREE_<agent>: the first, which its MIB module describes.
    if(NOT DEFINED QX_SUBTREE_${agent})
      set(QX_SUBTREE_${agent} ${CMAKE_MATCH_3})
    endif()
    list(APPEND QX_SUBTREES_${agent} ${CMAKE_MATCH_3})
    set(QX_SUBTREE_WHAT_${CMAKE_MATCH_3} "${CMAKE_MATCH_5}")
    list(APPEND QX_SUBTREE_PROGRAMS ${agent})
  endif()
endforeach()
list(REMOVE_DUPLICATES QX_SUBTREE_PROGRAMS)

# qx_built_agents(OUT): the programs of the table that are built, in the
# table's order. Only complete once every agent's folder has been read.
function(qx_built_agents out)
  set(agents "")
  foreach(agent ${QX_SUBTREE_PROGRAMS})
    if(TARGET ${agent})
      list(APPEND agents ${agent})
    endif()
  endforeach()
  set(${out} ${agents} PARENT_SCOPE)
endfunction()

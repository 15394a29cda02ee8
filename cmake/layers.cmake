# The layers of the program, bottom up.  A layer's sources see the headers of
# its own folders and of the layers below it, and nothing else: each target
# gets an include directory under the build tree that holds links to exactly
# those headers, under their usual paths ("search/cut.h").  An include of a
# higher layer's header is then not found, and the build fails.
#
#   cutbox_base     base/                the foundation; its one source is the OS plumbing
#   cutbox_service  service/             INVERT, BLOCK_NORM
#   cutbox_func     func/                FUNC_AT and the objective
#   cutbox_search   search/              EXPLORE and its procedures, the run state
#   cutbox_checkpoint checkpoint/        the checkpoint of a long exact run
#   cutbox_driver   driver/              the run: problem file, checks, scaling,
#                                        the one orchestration, report, screen model
#   cutbox_api      api/                 the library (cutbox/solver.h, cutbox/files.h)
#   cutbox_app      app/                 the command line, a client of the layers
#                                        below: options, main, interrupts, JSON,
#                                        the console and its views
set(cutbox_layer_base base)
set(cutbox_layer_service ${cutbox_layer_base} service)
set(cutbox_layer_func ${cutbox_layer_base} func)
set(cutbox_layer_search ${cutbox_layer_base} service func search)
set(cutbox_layer_checkpoint ${cutbox_layer_search} checkpoint)
set(cutbox_layer_driver ${cutbox_layer_checkpoint} driver)
set(cutbox_layer_api ${cutbox_layer_driver} api)
set(cutbox_layer_app ${cutbox_layer_api} app)
# The tests' own shared headers, seen by every test beside its layer.
set(cutbox_test_folders tests/support)

# cutbox_view(<name> <folder>...): a directory of links to the headers of the
# folders (not of their subfolders); its path in cutbox_view_<name>.
function(cutbox_view name)
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${root})
  foreach(folder IN LISTS ARGN)
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header IN LISTS headers)
      get_filename_component(file_name ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${folder}/${file_name} SYMBOLIC)
    endforeach()
  endforeach()
  set(cutbox_view_${name} ${root} PARENT_SCOPE)
endfunction()

foreach(layer base service func search checkpoint driver api app)
  cutbox_view(${layer} ${cutbox_layer_${layer}})
endforeach()
cutbox_view(tests ${cutbox_test_folders})

# cutbox_sees(<target> <layer>): the target's own sources see that layer's
# view; what links the target sees only its own.
function(cutbox_sees target layer)
  target_include_directories(${target} PRIVATE ${cutbox_view_${layer}})
endfunction()

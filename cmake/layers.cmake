# The library layers: one row per library, lowest first.
#
#   zub_layer(<target> <folder> <include prefix> <rank>)
#
# A library may link, and include the public headers (<folder>/include/<prefix>...) of, libraries of a lower rank
# only; libraries of equal rank (the host layers) may use each other only where one links the other. The layer
# check (cmake/layer_check.cmake, the ctest test "layer_check") holds every row's sources and headers and every
# row's links to this. A new subsystem library adds its row here, with a rank between those it uses and those that
# use it; the gaps between the ranks leave room.
# docs/architecture.md's library table is made from this table and the build's links: after a change here, or to a
# library's links, `ninja library_map` rewrites it (the test "library_map_check" fails until then).
#
# A library may also keep internal headers in <folder>/internal/<prefix>...: its own files and its tests, fuzz
# targets and benchmarks see them (through an internal target), no other library does.
#         target       folder              include prefix  rank
zub_layer(host_sys     code/host/sys       host/           0)
zub_layer(host_files   code/host/files     host/           0)
zub_layer(host_crypto  code/host/crypto    host/           0)
zub_layer(host_video   code/host/video     host/           0)
zub_layer(host_input   code/host/input     host/           0)
zub_layer(host_audio   code/host/audio     host/           0)
zub_layer(host_ffmpeg  code/host/ffmpeg    host/           0)
zub_layer(host_physics code/host/physics   host/           0)
zub_layer(host_net     code/host/net       host/           0)
zub_layer(host_online  code/host/online    host/           0)
# core's header-only UTF-8 codec links nothing, so every layer that links it may use it, host layers too.
zub_layer(core_utf8    code/core/utf8      core/           0)
# core's header-only byte reader links nothing either: the host layers read their formats through it.
zub_layer(core_bytes   code/core/bytes     core/           0)
zub_layer(core         code/core           core/           10)
zub_layer(mixer        code/mixer          mixer/          15)
zub_layer(codec        code/codec          codec/          20)
zub_layer(script       code/Gel/Scripting  gel/scripting/  30)
zub_layer(net          code/Gel/Net        gel/net/        35)
zub_layer(wyt          platform            wyt/            40)
zub_layer(gamenet      code/sk/gamenet     sk/gamenet/     45)
zub_layer(files        code/files          files/          50)
zub_layer(assets       code/assets         assets/         52)
zub_layer(packages     code/packages       packages/       54)
zub_layer(saves        code/saves          saves/          56)
zub_layer(render       code/render         render/         57)
zub_layer(physics      code/Gel/Physics    gel/physics/    58)
zub_layer(anim         code/anim           anim/           59)
zub_layer(objects      code/objects        objects/        60)
zub_layer(regions      code/Gel/Regions    gel/regions/    62)
zub_layer(input        code/input          input/          65)
zub_layer(audio        code/audio          audio/          70)
zub_layer(frontend     code/frontend       frontend/       75)
zub_layer(game         code/game           game/           80)
zub_layer(app          code/app            app/            100)

# Floors inside a library, lowest first:
#
#   zub_floors(<target> <floor>...)
#
# Each file of the library lies in the folder of its floor (src/<floor>/, include/<prefix><floor>/,
# internal/<prefix><floor>/) and includes headers of its own floor and lower ones only; the layer check holds it to
# that. The script system: token streams and their walkers; the script compiler; values, structures and arrays;
# loading (script files, the symbol table, registered functions, argument reading and expressions); the interpreter
# and its script records; the script-function library.
zub_floors(script tokens compiler values loading vm library)
# The renderer: the render core (device state, caches, targets, node lists, viewports, lights, the prims' base); the
# platform's drawing (materials, meshes, textures, built-in shaders, the BVS, the platform prims); the screen
# effects (effect states, the per-viewport effect lists, their passes, the blur and down-sample chains, the
# light-volume pass); the weather (wind, rain, the rain's renderer, the precipitation height map); the particle
# systems, which blow in the wind and list the rain's draw; the scene layer (scenes, models, skeletons, fonts, 2D
# items, the platform viewports that draw their screen effects) and the engine interface over all of them.
zub_floors(render core platform screen_fx weather particles scene)
# The objects: node arrays and their parser; the object model (objects, managers, tracker, passes and processors,
# the objects' services and clock); the cutscenes (the movie manager, camera and cutscene keys, in-game camera and
# cutscene details, cutscene packages, their data and loading, the cutscene script functions); composite objects;
# proximity; the components; the level's objects and node commands; the object system and the script families that
# reach it.
zub_floors(objects nodes model cutscenes composite proximity components level system)
# The gameplay: the career's atom groups and global tags; the rules (song clock, charts, judging, scoring, the
# gameplay owner and its script families); the show around the song (light show, camera cuts, shadow focus); the 2D
# highway; the score HUD; the general script functions.
zub_floors(game career rules show highway hud general)

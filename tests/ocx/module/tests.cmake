# The module's tests load the real build/bin/SONAVEL.OCX (LoadLibrary, DllGetClassObject and
# CoCreateInstance through the registry). The category functions are also compiled in, to be
# called directly. The program exports its symbols so that its observers of the framework's
# module hooks (LifecycleTest.cpp) stand in front of the platform library's definitions.
add_dependencies(${name} SONAVEL)
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/ocx/module/Categories.cpp)
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/ocx)
target_compile_definitions(${name} PRIVATE SONAVEL_MODULE="$<TARGET_FILE:SONAVEL>")
set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)

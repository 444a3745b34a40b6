// Stability marks of binder objects.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct AIBinder;
typedef struct AIBinder AIBinder;

// Marks a binder that this process created for use across the system and vendor
// partitions. The mark travels with the object.
void AIBinder_markVintfStability(AIBinder* binder);

#ifdef __cplusplus
}  // extern "C"
#endif

// Annotations for clang's thread-safety analysis (-Wthread-safety): the lock that guards a
// member, the locks a function needs held or must not hold. Other compilers see nothing.
#pragma once

#if defined(__clang__)
#define BINDER_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define BINDER_THREAD_ANNOTATION(x)
#endif

#define BINDER_CAPABILITY(name) BINDER_THREAD_ANNOTATION(capability(name))
#define BINDER_SCOPED_CAPABILITY BINDER_THREAD_ANNOTATION(scoped_lockable)
#define BINDER_GUARDED_BY(lock) BINDER_THREAD_ANNOTATION(guarded_by(lock))
#define BINDER_PT_GUARDED_BY(lock) BINDER_THREAD_ANNOTATION(pt_guarded_by(lock))
#define BINDER_REQUIRES(...) BINDER_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define BINDER_ACQUIRE(...) BINDER_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define BINDER_RELEASE(...) BINDER_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define BINDER_TRY_ACQUIRE(...) BINDER_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define BINDER_EXCLUDES(...) BINDER_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define BINDER_NO_THREAD_SAFETY_ANALYSIS BINDER_THREAD_ANNOTATION(no_thread_safety_analysis)

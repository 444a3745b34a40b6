// Marks the C API functions that libbinder_ndk exports; everything else stays hidden.
#pragma once

#define BINDER_API extern "C" __attribute__((visibility("default")))

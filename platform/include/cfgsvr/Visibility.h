// Marks what a shared library of this project exports; everything else stays hidden.
#pragma once

#define CFGSVR_EXPORT __attribute__((visibility("default")))

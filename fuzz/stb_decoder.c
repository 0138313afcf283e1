/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/* The image decoder of the command-line tool, compiled here from the header
 * the tool uses so that it is instrumented and sanitized like the rest of the
 * fuzz build (the tool itself links the system's prebuilt copy). */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

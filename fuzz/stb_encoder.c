/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/* Image encoders for the seed corpus of the tool's image reader (PNG, TGA,
 * JPEG and 24-bit BMP files).  Not under test: built without sanitizers. */
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

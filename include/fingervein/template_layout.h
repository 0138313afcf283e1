/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/** @file
 * Byte layout of a FeatureTemplate and of an
 * EnrolmentRecord, for programs that store, check or inspect them.
 *
 * A FeatureTemplate is FV_TEMPLATE_LAYOUT_SIZE (5776) bytes: an 8-byte head
 * (marker bytes 0xFE at 0 and 1), the body, and an 8-byte tail (the CRC-16
 * of the body, high byte first, then the markers 0xFA 0xFD 0xFD).  Bytes 2
 * to 7 and 5768 to 5770 are never written.  Only the body is scrambled.
 * The body opens with the packed VeinMap and DirectionMap, 160 rows of 32
 * bytes (two pixels a byte: column 2k in the high nibble, 2k + 1 in the low
 * one, the vein bit above the 3-bit direction code), followed by the
 * SmallFeature, 40 x 16 bytes of one direction code each.
 *
 * An EnrolmentRecord holds three templates end to end.
 *
 * Macros only: this header declares no function and needs no library.
 */
#ifndef FINGERVEIN_TEMPLATE_LAYOUT_H
#define FINGERVEIN_TEMPLATE_LAYOUT_H

/** Size in bytes of one FeatureTemplate (FV_TEMPLATE_SIZE of fingervein.h). */
#define FV_TEMPLATE_LAYOUT_SIZE 5776
/** Offset of the two head marker bytes. */
#define FV_TEMPLATE_HEAD_MARKER_OFFSET 0
/** Value of each head marker byte. */
#define FV_TEMPLATE_HEAD_MARKER 0xFE
/** Offset of the body: the CRC covers it and the scramblers change only it. */
#define FV_TEMPLATE_BODY_OFFSET 8
/** Offset of the packed VeinMap and DirectionMap (the start of the body). */
#define FV_TEMPLATE_PACKED_OFFSET 8
/** Bytes per packed row: 64 pixels, two a byte. */
#define FV_TEMPLATE_PACKED_ROW_BYTES 32
/** Size in bytes of the packed planes: 160 rows of 32 bytes. */
#define FV_TEMPLATE_PACKED_SIZE 5120
/** Offset of the SmallFeature, 40 x 16 bytes. */
#define FV_TEMPLATE_SMALL_FEATURE_OFFSET 5128
/** Size in bytes of the SmallFeature. */
#define FV_TEMPLATE_SMALL_FEATURE_SIZE 640
/** Offset of the first byte after the body. */
#define FV_TEMPLATE_BODY_END 5768
/** Offset of the high byte of the CRC-16 of the body. */
#define FV_TEMPLATE_CRC_HIGH_OFFSET 5771
/** Offset of the low byte of the CRC-16 of the body. */
#define FV_TEMPLATE_CRC_LOW_OFFSET 5772
/** Offset of the three tail marker bytes. */
#define FV_TEMPLATE_TAIL_MARKER_OFFSET 5773
/** Value of the first tail marker byte. */
#define FV_TEMPLATE_TAIL_MARKER0 0xFA
/** Value of the second and the third tail marker byte. */
#define FV_TEMPLATE_TAIL_MARKER1 0xFD

/** Templates per EnrolmentRecord, at bytes 0, 5776 and 11552. */
#define FV_RECORD_TEMPLATES 3
/** Size in bytes of one EnrolmentRecord (FV_RECORD_SIZE of fingervein.h). */
#define FV_RECORD_LAYOUT_SIZE 17328

#endif /* FINGERVEIN_TEMPLATE_LAYOUT_H */

/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026-2027 The fingervein authors */
/** @file
 * The public interface of libfingervein, a finger-vein
 * recognition library.
 *
 * The library turns an 8-bit grey finger image into a scrambled 5776-byte
 * feature template, fuses three templates of one finger into a 17328-byte
 * enrolment record, and identifies a probe template among N records (1:N).
 *
 * Conventions used throughout this header
 *   - A "plane" (Array2D) is an array of row pointers, each row a separate
 *     block; it records no size, so every function takes its row count and
 *     column count.  Make and free planes with the Make2DArray* / Free2DArray*
 *     pairs.  Element [r][c] is element c of row r.
 *   - Plane arguments come first, then rows, then columns, then parameters
 *     (the blur family takes width, i.e. columns, before height).
 *   - In every two-template function the first template is the probe and
 *     the second the candidate.
 *   - Every score and distance is unsigned and smaller means more similar.
 *     Coarse scores carry 20 fraction bits, every other score 24.
 *   - The caller owns every buffer.  Nothing allocated by the library
 *     outlives a call.
 *   - Functions that print diagnostic lines on standard output say so.
 *   - Everything is reentrant except the AES-128 functions, which share one
 *     global round-key table (see AES_Init).
 */
#ifndef FINGERVEIN_FINGERVEIN_H
#define FINGERVEIN_FINGERVEIN_H

/* The host interface (fv_ names only) gives the template and record sizes,
 * the version macros and FV_API. */
#include <fingervein/host.h>
#include <stdint.h>

/** Rows and columns of the VeinMap and DirectionMap planes. */
#define FV_PLANE_ROWS 160
/** Columns of the VeinMap and DirectionMap planes. */
#define FV_PLANE_COLS 64
/** Rows of the SmallFeature plane. */
#define FV_SMALL_ROWS 40
/** Columns of the SmallFeature plane. */
#define FV_SMALL_COLS 16
/** Size in bytes of a SkeletonPointList buffer. */
#define FV_POINT_LIST_SIZE 4096
/** Capacity of a SkeletonPointList, in points. */
#define FV_POINT_LIST_CAPACITY 2000

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Records                                                                  */
/* ------------------------------------------------------------------------ */

/** A relative shift of two planes: at alignment (s, t) the probe's element
 *  [i - s][j - t] lies over the candidate's [i][j]. */
typedef struct FvAlignment {
  int32_t columnShift; /**< t */
  int32_t rowShift;    /**< s */
} Alignment;

/** A range of columns, both ends inclusive. */
typedef struct FvColumnWindow {
  int32_t firstColumn; /**< first column of the window */
  int32_t lastColumn;  /**< last column of the window */
} ColumnWindow;

/** One record of the coarse search of identification. */
typedef struct FvCoarseCandidate {
  uint32_t score;        /**< coarse score, x 2^20 */
  uint32_t recordNumber; /**< 1-based record number */
} CoarseCandidate;

/** One record that passed the coarse search. */
typedef struct FvMatchCandidate {
  uint32_t score;        /**< latest first- or second-stage score, x 2^24 */
  Alignment alignment;   /**< best alignment found so far */
  uint32_t recordNumber; /**< 1-based record number */
} MatchCandidate;

/** An 8-bit grey image for the BMP functions.  rows[r] (r = 0 is the top
 *  row) is a block of at least width bytes, owned by the caller. */
typedef struct FvGreyImage {
  int32_t width;    /**< pixels per row */
  int32_t height;   /**< number of rows */
  int32_t channels; /**< bytes per pixel; 1 is the only supported value */
  uint8_t **rows;   /**< row pointers, e.g. a plane from Make2DArrayUInt8 */
} GreyImage;

/* ------------------------------------------------------------------------ */
/* Entry points                                                             */
/* ------------------------------------------------------------------------ */

/** Extracts one FeatureTemplate from a grey finger image.
 *
 *  image: width x height bytes, line after line (pixel (x, y) at
 *  y * width + x); fingers lie along the image width.  width >= 81 and
 *  height >= 33.  templateOut: at least 5776 bytes; receives the template
 *  with its body (bytes 8..5767) scrambled.  Bytes 2..7 and 5768..5770 are
 *  never written and keep what the caller put there.
 *
 *  Returns 0 on success.  Returns 1, writing nothing and printing nothing,
 *  for a null pointer, a width below 81 or a height below 33; also 1 when a
 *  working buffer cannot be allocated.  On success prints "AvgGray = %d" and
 *  twelve progress lines on standard output. */
FV_API int32_t VynorImgExtractFeature(const uint8_t *image, int32_t width, int32_t height,
                                      uint8_t *templateOut);

/** Identifies a probe among count enrolment records (1:N).
 *
 *  probe: a scrambled 5776-byte template.  records: count scrambled
 *  17328-byte records end to end.  Both are only read.  matchNumber receives
 *  the 1-based number of the matching record on a match and is not written
 *  otherwise.  reserved has no effect.
 *
 *  Returns 0 on a match, 1 on no match, on a null pointer, on count <= 0, on
 *  a probe without any vein pixel and when working memory cannot be
 *  allocated.  Prints timing and score lines on standard output. */
FV_API int32_t VynorMatchFeature(const uint8_t *probe, const uint8_t *records, int32_t count,
                                 int32_t *matchNumber, int32_t reserved);

/** Fuses three scrambled templates of one finger into an EnrolmentRecord.
 *
 *  The three templates are unscrambled in place and stay unscrambled on
 *  return, whatever the result.  record: 17328 bytes; receives the three
 *  templates, scrambled again, closest-to-the-others first.
 *
 *  The same buffer may be passed for two or three templates: the call then
 *  works as if each argument were a separate copy of it, and the buffer ends
 *  unscrambled once, as each copy would (where two template buffers only
 *  partly overlap, the shared bytes end as the later argument's unscrambled
 *  copy).  A record buffer that overlaps a template is refused like a null
 *  pointer.
 *
 *  Returns 0 when the record was written; 1 when the templates disagree,
 *  when one of them has no vein pixel or when memory cannot be allocated
 *  (the record is then all zero); 1, writing nothing and unscrambling
 *  nothing, on a null pointer or a record that overlaps a template.
 *  Prints "d12 = %lld" on standard output. */
FV_API int32_t VynorFusionFeature(uint8_t *template1, uint8_t *template2, uint8_t *template3,
                                  uint8_t *record);

/* ------------------------------------------------------------------------ */
/* Pipeline driver, template writers, identification cascade                */
/* ------------------------------------------------------------------------ */

/** Runs the extraction stages on a rotated image (rows x cols bytes).
 *  directionMap and veinMap: 160 x 64 byte planes; smallFeature: 40 x 16.
 *  Prints the twelve progress labels.  rows >= 81, cols >= 33: smaller
 *  images or a null plane are refused (nothing written, nothing printed);
 *  when memory runs out the run stops with no further label. */
FV_API void VeinImgProcess(uint8_t **rotated, uint8_t **directionMap, uint8_t **veinMap,
                           uint8_t **smallFeature, int32_t rows, int32_t cols);

/** Packs the 160 x 64 VeinMap (0/1) and DirectionMap (0..7) into 5120 bytes:
 *  row r at out + 32 r, the even column in the high nibble, vein bit on top. */
FV_API void CompressFeature(uint8_t **veinMap, uint8_t **directionMap, uint8_t *out);

/** CRC-16/UMTS (polynomial 0x8005, initial 0, unreflected): "123456789"
 *  gives 0xFEE8.  Returns the CRC in the low 16 bits. */
FV_API uint32_t CrcCompute(const uint8_t *data, uint32_t length);

/** Frames a 5776-byte template whose body is complete and in clear: markers
 *  0xFE 0xFE at bytes 0-1, CRC high/low at 5771-5772, 0xFA 0xFD 0xFD at
 *  5773-5775.  Bytes 2..7 and 5768..5770 are left untouched. */
FV_API void Transfer2dat5k(uint8_t *templ);

/** The identification cascade behind VynorMatchFeature (note the argument
 *  order).  Returns 0 on a match (matchNumber written), 1 otherwise; a count
 *  below 1 or a null pointer reads no record, prints nothing and returns 1.
 *  A probe without any vein pixel and a failed allocation also give 1.
 *  Prints the cascade's score and timing lines on standard output. */
FV_API int32_t Compare(const uint8_t *probe, const uint8_t *records, int32_t count,
                       int32_t reserved, int32_t *matchNumber);

/** Sorts array[left..right] (inclusive) by ascending score: quicksort with
 *  the first element as pivot; equal scores keep the order it gives. */
FV_API void SortStructZero(CoarseCandidate *array, int32_t left, int32_t right);

/** Sorts the first n candidates by ascending score (exchange sort). */
FV_API void SortStructNum(MatchCandidate *array, int32_t n);

/* ------------------------------------------------------------------------ */
/* Matrices and raw data files                                              */
/* ------------------------------------------------------------------------ */

/**@{*/
/** Make a zeroed rows x cols plane; NULL when memory runs out.  With
 *  rows <= 0 only the (empty) row-pointer array is made.  One function per
 *  element type: unsigned 8-bit, signed 32-bit, unsigned 32-bit, unsigned
 *  64-bit. */
FV_API uint8_t **Make2DArrayUInt8(int32_t rows, uint32_t cols);
FV_API int32_t **Make2DArrayInt(int32_t rows, uint32_t cols);
FV_API uint32_t **Make2DArrayUInt(int32_t rows, uint32_t cols);
FV_API uint64_t **Make2DArrayUlonglong(int32_t rows, uint32_t cols);
/**@}*/

/**@{*/
/** Free a plane made with the matching make function and the same row
 *  count.  NULL is accepted and ignored. */
FV_API void Free2DArrayUInt8(uint8_t **matrix, int32_t rows);
FV_API void Free2DArrayInt(int32_t **matrix, int32_t rows);
FV_API void Free2DArrayUInt(uint32_t **matrix, int32_t rows);
FV_API void Free2DArrayUlonglong(uint64_t **matrix, int32_t rows);
/**@}*/

/** Writes count raw bytes to path (created or truncated).  Returns 0 when
 *  written and closed; -1 when the file cannot be opened (after printing
 *  "file open Fail!") or closing fails. */
FV_API int32_t WriteDataHex(const uint8_t *data, int32_t count, const char *path);

/** Reads up to count raw bytes of path into data; a shorter file fills only
 *  its length.  Returns 0 on success; -1 when the file cannot be opened
 *  (after printing "file open Fail!"; data untouched), when the read fails
 *  (a directory: data untouched, nothing printed) or closing fails. */
FV_API int32_t ReadDataHex(uint8_t *data, uint32_t count, const char *path);

/* ------------------------------------------------------------------------ */
/* BMP files                                                                */
/* ------------------------------------------------------------------------ */

/** Loads an uncompressed 8-bit BMP into image, whose rows must already hold
 *  as many rows of as many bytes as the file's image.
 *
 *  Size rule: a positive image->width or image->height on entry states the
 *  size the rows were allocated for (at least that many bytes per row, that
 *  many rows), and a file whose image is wider or higher than it is refused.
 *  Set both from the allocation before the call (for example width and
 *  height of the Make2DArrayUInt8 plane given as rows); a width or height of
 *  0 or less on entry bounds nothing, and the rows must then fit the file.
 *  On success width and height hold the file's size, which may be smaller.
 *
 *  Returns 0 on success.  Returns -1, leaving the record and its rows
 *  unchanged, when the file cannot be opened, is shorter than its headers
 *  announce, is larger than the record's width or height on entry, has a
 *  negative width or a pixel block beyond the 32-bit BMP size field.  A file
 *  that is not an 8-bit BMP returns 0 with the record unchanged.  The pixel
 *  rows are read right after the palette, whatever the data-offset field
 *  says. */
FV_API int32_t my_LoadImage(GreyImage *image, const char *path);

/** Saves image as an 8-bit BMP with a grey palette.  Returns 1 when the file
 *  was written and closed (a record whose channels is not 1 gives a 2-byte
 *  file holding "BM"); 0 when it cannot be opened, or when a write or the
 *  close fails (full disk, file size limit): the file may then be short and
 *  must not be used. */
FV_API int32_t SaveImage(const char *path, const GreyImage *image);

/* ------------------------------------------------------------------------ */
/* Template scramblers                                                      */
/* ------------------------------------------------------------------------ */

/** XOR with the build's 32-byte template key, in place.  mode 1: bytes
 *  0..length-1, key[i % 32]; mode 2: bytes 8..length-9, key[(i-8) % 32]
 *  (nothing for length < 16); other modes: nothing.  Its own inverse. */
FV_API void XorEncryptDecrypt(uint8_t *data, int32_t length, int32_t mode);

/** Copies length bytes from source to destination, then applies the mode
 *  of XorEncryptDecrypt to destination.  The buffers may overlap: the copy
 *  is made as if through a temporary, so destination receives source as it
 *  was on entry.  Bytes of source outside destination are never written. */
FV_API void XorEncryptDecrypt2(const uint8_t *source, uint8_t *destination, int32_t length,
                               int32_t mode);

/** As XorEncryptDecrypt with the build's 128-byte key. */
FV_API void XorEncryptDecrypt128(uint8_t *data, int32_t length, int32_t mode);

/* ------------------------------------------------------------------------ */
/* AES-128 (CBC).  NOT thread-safe: one global round-key table is shared by */
/* all of these; serialise every sequence from AES_Init to the last use of  */
/* its key, and every wrapper call.                                         */
/* ------------------------------------------------------------------------ */

/** Expands a 16-byte key into the global round-key table, which every
 *  AES function below reads (zeros until the first call; not thread-safe). */
FV_API void AES_Init(const uint8_t *key);

/** CBC-encrypts the length / 16 whole blocks from the start of the buffer
 *  with the loaded key; the tail bytes are copied unchanged.  destination
 *  may equal source; iv (16 bytes) is not updated. */
FV_API void AESEncrypt(const uint8_t *source, uint8_t *destination, uint32_t length,
                       const uint8_t *iv);

/** CBC-decrypts the length / 16 whole blocks that end at the end of the
 *  buffer (the first length % 16 bytes are copied unchanged).  Note the
 *  order: destination first.  destination may equal source. */
FV_API void AESDecrypt(uint8_t *destination, const uint8_t *source, uint32_t length,
                       const uint8_t *iv);

/** Encrypts (direction 1) or decrypts (any other value) bytes 8..5767 of a
 *  template in place with the build's AES key and a zero IV.  Returns 0. */
FV_API int32_t AESEncryptDecrypt(uint8_t *templ, int32_t direction);
/** The same function as AESEncryptDecrypt. */
FV_API int32_t EncryptDecrypt(uint8_t *templ, int32_t direction);

/* ------------------------------------------------------------------------ */
/* Border extension: dst is (rows + 2 margin) x (cols + 2 margin).          */
/* mode 0: zero frame; 1: repeat the edge; other: frame left as it was.     */
/* ------------------------------------------------------------------------ */

/**@{*/
/** Copies the rows x cols plane src into the middle of dst, a plane of
 *  (rows + 2 margin) x (cols + 2 margin), and fills the frame of margin
 *  elements around it: mode 0 with zeros, mode 1 by repeating the edge,
 *  any other mode not at all.  One function per element type: unsigned
 *  8-bit, unsigned 32-bit, and signed 32-bit (EnlargeMatrixInt2, which
 *  nothing in the library calls; it gives the same bit patterns as
 *  EnlargeMatrixUint). */
FV_API void EnlargeMatrixUint8(uint8_t **src, uint8_t **dst, int32_t rows, int32_t cols,
                               int32_t margin, int32_t mode);
FV_API void EnlargeMatrixUint(uint32_t **src, uint32_t **dst, int32_t rows, int32_t cols,
                              int32_t margin, int32_t mode);
FV_API void EnlargeMatrixInt2(int32_t **src, int32_t **dst, int32_t rows, int32_t cols,
                              int32_t margin, int32_t mode);
/**@}*/
/** 32-bit source, zero-extended into a 64-bit destination. */
FV_API void EnlargeMatrixUintlong(uint32_t **src, uint64_t **dst, int32_t rows, int32_t cols,
                                  int32_t margin, int32_t mode);

/* ------------------------------------------------------------------------ */
/* Bilinear resampling.  Output pixel (k, l) samples source row             */
/* srcRows (k + 2) / (outRows + 2) - 1 and column srcCols (l + 2) /         */
/* (outCols + 2) - 1.  With flag != 0 the caller's counts become outRows    */
/* and outCols.  Needs 2 srcRows >= outRows + 2, 2 srcCols >= outCols + 2.  */
/* ------------------------------------------------------------------------ */

/** 8-bit source to grey x 2^22 (22 fraction bits, 64-bit arithmetic). */
FV_API void BilinearInterpolation(uint8_t **src, uint32_t **dst, int32_t *srcRows, int32_t *srcCols,
                                  int32_t outRows, int32_t outCols, int32_t flag);
/** 32-bit source to the same scale (16 fraction bits). */
FV_API void BilinearInterpolation2(uint32_t **src, uint32_t **dst, int32_t *srcRows,
                                   int32_t *srcCols, int32_t outRows, int32_t outCols,
                                   int32_t flag);
/** 8-bit source to grey x 2^22 with 11-bit fractions in 32-bit arithmetic. */
FV_API void Bilinear_Interpolation333(uint8_t **src, uint32_t **dst, int32_t *srcRows,
                                      int32_t *srcCols, int32_t outRows, int32_t outCols,
                                      int32_t flag);

/* ------------------------------------------------------------------------ */
/* Box sums and guided filter                                               */
/* ------------------------------------------------------------------------ */

/**@{*/
/** Replaces every element by its clipped (2 radius + 1)^2 window sum,
 *  modulo 2^32 (read as signed: BoxFilterInt) or 2^64 (BoxFilterUlonglong). */
FV_API void BoxFilterInt(int32_t **plane, int32_t rows, int32_t cols, int32_t radius);
FV_API void BoxFilterUlonglong(uint64_t **plane, int32_t rows, int32_t cols, int32_t radius);
/**@}*/

/** Self-guided filter with detail boost, in place: input grey x 2^22,
 *  output grey x 2^16 (negative results as two's-complement patterns). */
FV_API void GuideFilter(uint32_t **plane, int32_t rows, int32_t cols);

/* ------------------------------------------------------------------------ */
/* Gaussian blur by repeated box blur (width = columns before height)       */
/* ------------------------------------------------------------------------ */

/** Mode 2: 3x3 then 5x5 box pass; any other mode: 3x3 alone.  In place. */
FV_API void GaussBlur(uint32_t **plane, int32_t width, int32_t height, int32_t mode);
/** One box pass of side 2 radius + 1 on a contiguous row-major buffer. */
FV_API void BoxBlur(uint32_t *buffer, int32_t width, int32_t height, int32_t radius);
/** Horizontal running mean, edge repeated; source and target distinct. */
FV_API void BoxBlurH(const uint32_t *source, uint32_t *target, int32_t width, int32_t height,
                     int32_t radius);
/** Vertical running mean, edge repeated; source and target distinct. */
FV_API void BoxBlurT(const uint32_t *source, uint32_t *target, int32_t width, int32_t height,
                     int32_t radius);

/* ------------------------------------------------------------------------ */
/* Curvature directions, small-image feature, Niblack binarisation          */
/* ------------------------------------------------------------------------ */

/** Direction code (0..7) per pixel of a 32-bit plane (blurred in place). */
FV_API void QULVSmall(uint32_t **plane, uint8_t **out, int32_t rows, int32_t cols);

/** floor(sqrt(x)) for 0 <= x < 2^62; -1 for a negative argument, 2^32 - 1
 *  from 2^62 on. */
FV_API int64_t SqrtLL(int64_t x);

/** DirectionMap, curvature enhancement and Niblack VeinMap of a plane
 *  (blurred and overwritten in place). */
FV_API void QULVNiblack(uint32_t **plane, uint8_t **veinMap, uint8_t **directionMap, int32_t rows,
                        int32_t cols);

/** Local threshold x >= mean - 0.1 sigma over a (2 radius + 1)^2 window
 *  (cells outside the plane count as 0); out receives 0 or 1. */
FV_API void Niblack(uint32_t **plane, uint8_t **out, int32_t rows, int32_t cols, int32_t radius);

/** Window sums of src into dst for the cells at least radius from the edge;
 *  row radius of dst must be zero on entry. */
FV_API void NiblackSum(uint64_t **src, uint64_t **dst, int32_t rows, int32_t cols, int32_t radius);

/** floor(sqrt(x)) for every 64-bit x. */
FV_API uint64_t SqrtULL(uint64_t x);

/* ------------------------------------------------------------------------ */
/* Binary map cleaning, thinning and spur clearing                          */
/* ------------------------------------------------------------------------ */

/** Widens one-pixel runs along the row direction to three pixels across. */
FV_API void ImgDilation(uint8_t **map, int32_t rows, int32_t cols);
/** 3x3 median, written complemented (frame: complement of the input). */
FV_API void MedianFilter(uint8_t **map, int32_t rows, int32_t cols);
/** Clears 8-connected components of 1 cells smaller than minArea, then
 *  complements the whole map when complement is non-zero. */
FV_API void BwlabelArearFilter(uint8_t **map, int32_t rows, int32_t cols, int32_t minArea,
                               int32_t complement);
/** Labels the 8-connected components of 1 cells (labels must be zero on
 *  entry); count receives the number of components plus 1. */
FV_API void BwlabelNum(uint8_t **map, int32_t **labels, int32_t rows, int32_t cols, int32_t *count);
/** dst[i][j] = lut[3x3 neighbourhood index of (i, j) in src]; 512 entries. */
FV_API void ApplyLut(uint8_t **src, uint8_t **dst, const uint8_t *lut, int32_t rows, int32_t cols);
/** Zhang-Suen thinning to a one-pixel skeleton, in place. */
FV_API void Thin(uint8_t **map, int32_t rows, int32_t cols);
/** Clears isolated pixels and branches shorter than spurLength (at most
 *  24; larger values are clamped). */
FV_API void ThinClear(uint8_t **map, int32_t spurLength, int32_t rows, int32_t cols);
/** 1 when the pixel (in a bordered buffer of row stride stride) is a
 *  junction of exactly three branches, else 0. */
FV_API uint32_t IsFork(const uint8_t *pixel, int32_t stride);
/** 0 and *next set when exactly one set neighbour other than previous
 *  exists; otherwise 1 and *next = NULL. */
FV_API int32_t GetNext(uint8_t *pixel, uint8_t *previous, uint8_t **next, int32_t stride);
/** Same effect as ThinClear; returns 0. */
FV_API int32_t FPThinClear2(uint8_t **map, int32_t spurLength, int32_t rows, int32_t cols);

/* ------------------------------------------------------------------------ */
/* Feature unpacking                                                        */
/* ------------------------------------------------------------------------ */

/** Direction codes (0..7) of two packed templates (pointers to byte 8). */
FV_API void decompressFeature_2DirectionFisrtSecond(const uint8_t *packedA, uint8_t **directionsA,
                                                    const uint8_t *packedB, uint8_t **directionsB);
/** Vein bits (0/1) and direction codes plus 1 (1..8) of two packed
 *  templates (pointers to byte 8). */
FV_API void DecompressFeature(const uint8_t *packed1, uint8_t **vein1, uint8_t **directions1,
                              const uint8_t *packed2, uint8_t **vein2, uint8_t **directions2);
/** Lists the pixels equal to value of two planes (row-by-row, at most 2000
 *  each) into two 4096-byte SkeletonPointLists. */
FV_API void FindDataNew4k(uint8_t *list1, uint8_t **map1, uint8_t *list2, uint8_t **map2,
                          int32_t rows, int32_t cols, uint8_t value);
/** The point count stored at byte 4092 of a SkeletonPointList. */
FV_API void Get_Num_Thin_Points(const uint8_t *list, int32_t *count);

/* ------------------------------------------------------------------------ */
/* Small-feature (coarse) comparison                                        */
/* ------------------------------------------------------------------------ */

/** Coarse score (x 2^20) of two 640-byte SmallFeature planes. */
FV_API void CompareZero(const uint8_t *smallA, const uint8_t *smallB, uint32_t *score);
/** Smallest of the four circular-difference sums at shifts (s, t),
 *  (s-1, t), (s, t-1), (s-1, t-1); 0 when the overlap is empty. */
FV_API uint32_t SmallDirectionShiftDiff(const uint8_t *a, const uint8_t *b, int32_t s, int32_t t);
/** Ascending quicksort of array[left..right] (inclusive). */
FV_API void SortUInt(uint32_t *array, int32_t left, int32_t right);

/* ------------------------------------------------------------------------ */
/* Direction-code comparison (first and second stage)                       */
/* ------------------------------------------------------------------------ */

/** First stage on two unscrambled templates: best of 264 grid shifts. */
FV_API void CompareFirst(const uint8_t *templateA, const uint8_t *templateB, Alignment *alignment,
                         uint32_t *score);
/** Second stage: refines *alignment over 5 x 7 neighbouring shifts. */
FV_API void CompareSecond(const uint8_t *templateA, const uint8_t *templateB, Alignment *alignment,
                          uint32_t *score);
/** The first stage on two unpacked 160 x 64 DirectionMaps: the best of 264
 *  grid shifts, with the contract of CompareFirst. */
FV_API void VeinDirectionDiffFirst(uint8_t **planeA, uint8_t **planeB, Alignment *alignment,
                                   uint32_t *score);
/** A coarser first stage on unpacked DirectionMaps: 66 grid shifts of step
 *  8, each with four sub-positions (DirectionShiftDiffFirst2).  Nothing in
 *  the library calls it. */
FV_API void VeinDirectionDiffFirst2(uint8_t **planeA, uint8_t **planeB, Alignment *alignment,
                                    uint32_t *score);
/** The second stage on two unpacked DirectionMaps: refines *alignment over
 *  5 x 7 neighbouring shifts, with the contract of CompareSecond. */
FV_API void VeinDirectionDiffSecond(uint8_t **planeA, uint8_t **planeB, Alignment *alignment,
                                    uint32_t *score);
/** Sum of circular code differences over the overlap at (s, t); 0 when
 *  the overlap is empty. */
FV_API uint32_t DirectionShiftDiffFirst(uint8_t **planeA, uint8_t **planeB, int32_t s, int32_t t);
/** Sums of circular code differences at (s, t) and at its three
 *  sub-positions 4 rows and 4 columns back; *minimum receives the smallest
 *  sum and *rowShift, *columnShift its shift.  Serves VeinDirectionDiffFirst2
 *  only. */
FV_API void DirectionShiftDiffFirst2(uint8_t **planeA, uint8_t **planeB, int32_t s, int32_t t,
                                     uint32_t *minimum, int32_t *rowShift, int32_t *columnShift);
/** (sum of circular differences x 2^24) / overlap pixels at (s, t),
 *  truncated; 4 x 2^24 (the largest mean) when the overlap is empty. */
FV_API uint64_t DirectionShiftDiffSecond(uint8_t **planeA, uint8_t **planeB, int32_t s, int32_t t);
/** Smallest of n values, examined in the order 0, 1, n-1, 2, n-2, ...;
 *  the first met wins a tie.  n < 1: *minimum = 0xFFFFFFFF, *index = -1. */
FV_API void ArrayMinLocation(const uint32_t *array, int32_t n, uint32_t *minimum, int32_t *index);

/* ------------------------------------------------------------------------ */
/* Third stage: skeleton and direction distances                            */
/* ------------------------------------------------------------------------ */

/** Decision distance 27 x skeleton + 73 x direction (both x 2^24) of two
 *  unscrambled templates under *alignment. */
FV_API void CompareThird(const uint8_t *templateA, const uint8_t *templateB,
                         const Alignment *alignment, ColumnWindow *window, uint64_t *decision);
/** Skeleton distance (pixels x 2^24) of two SkeletonPointLists. */
FV_API void VeinThinDiffThird(const uint8_t *pointsA, const uint8_t *pointsB,
                              const Alignment *alignment, uint32_t directionDistance,
                              uint32_t *skeletonDistance);
/** Directed trimmed-mean nearest-point distance from set A to set B. */
FV_API void MHD_Field_Thin_Points2(uint32_t *result, const uint8_t *pointsA, const uint8_t *pointsB,
                                   int32_t countA, int32_t countB);
/** Sorts array[left..right] (inclusive) ascending in place: the quicksort
 *  of SortUInt with signed comparisons. */
FV_API void SortInt(int32_t *array, int32_t left, int32_t right);
/** Sorts n bytes ascending in place (bubble sort); nothing happens for n
 *  below 2. */
FV_API void sortIncrease_unsigned_char(uint8_t *array, int32_t n);
/** Windowed mean circular code difference (x 2^24) of two 1..8 direction
 *  planes under *alignment; window receives the last window measured. */
FV_API void VeinDirectionDiffThird(uint8_t **planeA, uint8_t **planeB, const Alignment *alignment,
                                   ColumnWindow *window, uint32_t *result);
/** Mean circular code difference (x 2^24, truncated) between the non-zero
 *  pixels of moved and plane, over all 160 rows and the columns of
 *  *window. */
FV_API uint64_t calDirecFeatureCut2(uint8_t **moved, uint8_t **plane, const ColumnWindow *window);
/** Fills moved (zero-filled by the caller) with plane shifted by s rows and
 *  t columns, row by row; *first and *last receive the first and the last
 *  column that received a pixel. */
FV_API void shiftDirecFeatureCorrect(uint8_t **moved, uint8_t **plane, int32_t s, int32_t t,
                                     int32_t *first, int32_t *last);
/** shiftDirecFeatureCorrect copying column by column, with the same result
 *  for a non-empty overlap.  Nothing in the library calls it. */
FV_API void shiftDirecFeatureCorrect2(uint8_t **moved, uint8_t **plane, int32_t s, int32_t t,
                                      int32_t *first, int32_t *last);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FINGERVEIN_FINGERVEIN_H */

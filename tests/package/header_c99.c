/* The public header compiles as strict C99. */
#include <fingervein/fingervein.h>

int fv_header_c99_probe(void);
int fv_header_c99_probe(void) { return FV_TEMPLATE_SIZE + FV_RECORD_SIZE > 0; }

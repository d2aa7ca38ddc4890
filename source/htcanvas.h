// The abstract canvas, the seam between layout and drawing: its class object
// (the factories of a back-end's drawing objects and its text measuring),
// its geometric objects (affine matrices, paths with the SVG path-data reader
// and a recorded path, pages of paged output), the drawing objects (brushes,
// pens, fonts, images, bitmaps, the font cache), text runs, and the SVG text
// writer. Nothing here depends on a drawing library.
#pragma once
#include "htcanvas/matrices.h"
#include "htcanvas/paths.h"
#include "htcanvas/pages.h"
#include "htcanvas/svgwriter.h"
#include "htcanvas/objects.h"
#include "htcanvas/canvas.h"
#include "htcanvas/recording.h"

// Converts a binary form stream ("TPF0") to XML text for translators and form designers:
// language mode names elements after the objects and keeps only string properties (a
// starting "Forms" section of a language file); form mode names them after the classes
// and keeps every simple property, the filer flags and child positions. The text reads
// back through the ".xfm" reader when wrapped in an "xform" element.
#pragma once

#include "foundation/LUXMLDOM.h"
#include "vcl/Filer.h"

enum TFormXMLMode { fxmLanguage, fxmForm };

// Reads the signature and converts the root object. Floats are written with "." in
// every locale. Raises EReadError for a stream that is no form stream.
WideString FormStreamToXMLText(TStream* stream, TFormXMLMode mode);

// The converted text parsed into a new XML document; when the text does not parse, the
// document keeps what was read before the error.
IXMLDocument FormResourceToXML(TStream* stream, TFormXMLMode mode);

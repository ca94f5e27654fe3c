// The one source of the twotaps_pch targets, which exist to build the shared precompiled headers.

// The source of the twotaps_pch target, which exists to build the shared precompiled header.

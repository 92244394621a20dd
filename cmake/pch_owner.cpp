// Compiled only for the precompiled headers that cmake/kelvo.cmake shares.

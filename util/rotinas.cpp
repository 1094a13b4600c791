// Routines of the module Rotinas; see rotinas.h.

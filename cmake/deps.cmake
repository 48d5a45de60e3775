# System libraries of morva_core, one block per dependency.

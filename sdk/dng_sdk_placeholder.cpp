// Placeholder so the layer builds before its first unit lands; remove once sdk/ has sources.

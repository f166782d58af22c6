// Placeholder so the layer builds before its first unit lands; remove once dng/ has program sources.

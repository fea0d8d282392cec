/* Placeholder: replaced by the web-process extension. */

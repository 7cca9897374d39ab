"""Configuration of the example host application."""
